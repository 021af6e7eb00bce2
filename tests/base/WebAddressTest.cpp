// Guards the one reading of addresses that the gate, the app's host and the page bridge's origin
// share: if it and the web view disagree, the gate refuses the app's own pages or the bridge goes
// to a page that is not the app's.
#include <gtest/gtest.h>

#include "base/WebAddress.h"

namespace
{
struct AddressCase
{
    const char* url;
    const char* host;
    const char* origin; // as the page's location.origin writes it
};

TEST (WebAddress, TableOfAddresses)
{
    const AddressCase cases[] = {
        { "https://tovrin.app/app", "tovrin.app", "https://tovrin.app" },
        { "HTTPS://Tovrin.APP/app", "tovrin.app", "https://tovrin.app" },
        // Ports: kept unless they are the scheme's default, whatever the spelling.
        { "https://tovrin.app:443/app", "tovrin.app", "https://tovrin.app" },
        { "http://tovrin.app:80", "tovrin.app", "http://tovrin.app" },
        { "http://tovrin.app:443/", "tovrin.app", "http://tovrin.app:443" },
        { "http://127.0.0.1:8080/app?x=1#y", "127.0.0.1", "http://127.0.0.1:8080" },
        { "http://127.0.0.1:/app", "127.0.0.1", "http://127.0.0.1" },
        // IPv6 literals keep their brackets; the port follows them.
        { "https://[::1]:8443/app", "[::1]", "https://[::1]:8443" },
        { "http://[FE80::1]/", "[fe80::1]", "http://[fe80::1]" },
        { "https://[::1]:443", "[::1]", "https://[::1]" },
        // User info never names the host, nor the port.
        { "https://user:pw@tovrin.app/app", "tovrin.app", "https://tovrin.app" },
        { "https://tovrin.app:443@evil.example/", "evil.example", "https://evil.example" },
        { "https://a@b@[::1]:9/", "[::1]", "https://[::1]:9" },
        // The authority ends where the web view ends it.
        { "https://evil.example\\@tovrin.app/", "evil.example", "https://evil.example" },
        { "https://tovrin.app?q=@evil.example", "tovrin.app", "https://tovrin.app" },
        { "https://tovrin.app#@evil.example", "tovrin.app", "https://tovrin.app" },
        // Nothing the web view would load names a host.
        { "https://tovrin.app:x/", "", "" },
        { "https://tovrin.app:99999/", "", "" },
        { "https://[::1/", "", "" },
        { "https://[::1]x/", "", "" },
        { "https:///nohost", "", "" },
        { "tovrin.app/app", "", "" },
        { "", "", "" },
    };

    for (const auto& c : cases)
    {
        const auto address = tovrin::readWebAddress (c.url);
        EXPECT_EQ (address.host, c.host) << c.url;
        EXPECT_EQ (address.origin(), c.origin) << c.url;
    }
}
} // namespace
