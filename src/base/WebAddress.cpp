#include "base/WebAddress.h"

namespace tovrin
{
namespace
{
int defaultPortOf (const juce::String& scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    return -1;
}
} // namespace

juce::String WebAddress::origin() const
{
    if (scheme.isEmpty() || host.isEmpty())
        return {};
    return scheme + "://" + host + (port >= 0 ? ":" + juce::String (port) : juce::String());
}

bool isHttpAddress (const juce::String& url)
{
    return url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://");
}

WebAddress readWebAddress (const juce::String& url)
{
    WebAddress address;
    const auto schemeEnd = url.indexOf ("://");
    // No "://", or a zero-length scheme as in "://x", leaves every field empty.
    if (schemeEnd <= 0)
        return address;

    address.scheme = url.substring (0, schemeEnd).toLowerCase();
    const auto rest = url.substring (schemeEnd + 3);
    const auto authorityEnd = rest.indexOfAnyOf ("/?#\\");
    auto authority = authorityEnd >= 0 ? rest.substring (0, authorityEnd) : rest;

    // "https://app.example:x@evil.example/" goes to evil.example.
    authority = authority.fromLastOccurrenceOf ("@", false, false);

    juce::String host, port;
    if (authority.startsWithChar ('['))
    {
        host = authority.upToFirstOccurrenceOf ("]", true, false);
        if (! host.endsWithChar (']'))
            return address;
        const auto afterHost = authority.substring (host.length());
        if (afterHost.isNotEmpty() && ! afterHost.startsWithChar (':'))
            return address;
        port = afterHost.substring (1);
    }
    else
    {
        host = authority.upToFirstOccurrenceOf (":", false, false);
        port = authority.fromFirstOccurrenceOf (":", false, false);
    }

    // The five-digit cap keeps getIntValue from overflowing before the 65535 test; "99999" passes
    // the length test and is then refused by its value.
    if (port.isNotEmpty() && (! port.containsOnly ("0123456789") || port.length() > 5 || port.getIntValue() > 65535))
        return address;

    address.host = host.toLowerCase();
    const auto number = port.isEmpty() ? -1 : port.getIntValue();
    address.port = number == defaultPortOf (address.scheme) ? -1 : number;
    return address;
}
} // namespace tovrin
