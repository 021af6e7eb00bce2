// Any bytes as one UDP datagram to the started DAW link, over the real socket: the link never
// crashes, hangs or reads past the datagram; it refuses exactly what the strict check refuses;
// and its song model only ever holds valid text within its limits.
#include "FuzzSupport.h"

#include "base/Utf8.h"
#include "osc/OscBridge.h"
#include "osc/OscDatagram.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
OscBridge* bridge = nullptr;
juce::DatagramSocket* client = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::enterPrivateNetwork();
    fuzz::initialiseMessageThread();

    bridge = new OscBridge();
    client = new juce::DatagramSocket (false);
    bridge->start();
    fuzz::require (bridge->isRunning(), "the link starts (is port 11001 free?)");

    // Registered after the message thread's set-up, so it runs before that is torn down.
    std::atexit ([] {
        delete bridge;
        delete client;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // An empty datagram reads as nothing; nothing larger than this fits one.
    if (size == 0 || size > 65507)
        return 0;

    const auto refusedBefore = bridge->getRefusedDatagrams();
    const auto readBefore = bridge->getDatagramsRead();
    client->write ("127.0.0.1", OscBridge::replyPort, data, (int) size);

    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    while (bridge->getDatagramsRead() == readBefore)
    {
        fuzz::require (juce::Time::getMillisecondCounter() < deadline, "the link reads every datagram");
        juce::Thread::yield();
    }

    // The delivery was posted before the count moved, so this runs it.
    fuzz::drainMessages();

    const auto accepted = tovrin::parseOscDatagram (data, size).has_value();
    fuzz::require ((bridge->getRefusedDatagrams() == refusedBefore) == accepted, "the link refuses exactly the malformed datagrams");

    const auto model = bridge->getSongModel();
    fuzz::require (model.trackNames.size() <= OscBridge::maxTrackNames, "at most 128 names");

    for (const auto& name : model.trackNames)
    {
        const auto* raw = name.toRawUTF8();
        fuzz::require (tovrin::isValidUtf8 (raw, std::strlen (raw)), "names are valid UTF-8");
        fuzz::require (name.length() <= OscBridge::maxTrackNameLength, "names within 200 characters");
    }

    return 0;
}
