/*
 * Runs a loopback HTTP server on one thread: run polls the listener every 20 ms, and serve reads
 * each request, then answers it at once, hands it to a handler thread, or keeps the connection in
 * held. On each pass tendHeldConnections checks held connections for a client close and feeds
 * trickle replies. Recorded requests and close times are appended under lock, so test threads read
 * copies through requests and clientClosedMs.
 */
#include "helpers/LocalHttpServer.h"

#include "base/WallClock.h"

#include <sys/socket.h>

namespace
{
// The client may have gone: no SIGPIPE for the test process, just a failed write.
bool sendText (juce::StreamingSocket& socket, const juce::String& text)
{
    // getNumBytesAsUTF8 excludes the terminator, and a partial send counts as failure.
    const auto size = text.getNumBytesAsUTF8();
    return ::send (socket.getRawSocketHandle(), text.toRawUTF8(), size, MSG_NOSIGNAL) == (ssize_t) size;
}
} // namespace

struct LocalHttpServer::Held
{
    std::unique_ptr<juce::StreamingSocket> socket;
    // Wall-clock time the next trickle chunk is due.
    juce::int64 nextLineMs = 0;
};

LocalHttpServer::LocalHttpServer (Reply replyToUse)
    : juce::Thread ("local-http-server"),
      reply (replyToUse)
{
    // Port 0 lets the system choose a free port, which origin reads back.
    listener.createListener (0, "127.0.0.1");
    startThread();
}

LocalHttpServer::LocalHttpServer (Handler handlerToUse)
    : juce::Thread ("local-http-server"),
      reply (Reply::answer),
      handler (std::move (handlerToUse))
{
    listener.createListener (0, "127.0.0.1");
    startThread();
}

LocalHttpServer::~LocalHttpServer()
{
    // The server thread stops before the handler threads are joined, so nothing appends to
    // handlerThreads during the joins.
    stopThread (2000);
    for (auto& thread : handlerThreads)
        thread.join();
}

juce::String LocalHttpServer::origin() const
{
    return "http://127.0.0.1:" + juce::String (listener.getBoundPort());
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const
{
    const juce::ScopedLock sl (lock);
    return received;
}

int LocalHttpServer::numRequests() const
{
    const juce::ScopedLock sl (lock);
    return (int) received.size();
}

std::vector<juce::int64> LocalHttpServer::clientClosedMs() const
{
    const juce::ScopedLock sl (lock);
    return closed;
}

void LocalHttpServer::run()
{
    while (! threadShouldExit())
    {
        // The short wait keeps the loop returning to tend held connections and to notice
        // threadShouldExit.
        if (listener.waitUntilReady (true, 20) == 1)
            if (auto* connection = listener.waitForNextConnection())
                serve (std::unique_ptr<juce::StreamingSocket> (connection));

        tendHeldConnections();
    }
}

void LocalHttpServer::serve (std::unique_ptr<juce::StreamingSocket> connection)
{
    if (handler)
    {
        // The captured pointer owns the socket, so it lives until the handler thread's lambda
        // finishes.
        handlerThreads.emplace_back ([this, socket = std::shared_ptr<juce::StreamingSocket> (std::move (connection))] {
            answerThroughHandler (*socket, readRequest (*socket));
        });
        return;
    }

    // Reading records the request even for a silent reply, which never answers.
    const auto request = readRequest (*connection);

    if (reply == Reply::answer)
    {
        // Content-Length 11 is the length of {"ok":true}.
        sendText (*connection, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
                               "Connection: close\r\n\r\n{\"ok\":true}");
        return;
    }

    if (reply == Reply::trickle)
        sendText (*connection, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");

    // Silent and trickle connections both stay open in held; the first trickle chunk is due 100 ms
    // after the head.
    held.push_back (std::make_unique<Held> (Held { std::move (connection), tovrin::wallClockMs() + 100 }));
}

void LocalHttpServer::answerThroughHandler (juce::StreamingSocket& connection, const Request& request)
{
    const auto response = handler (request);

    juce::String head;
    // Statuses below 400 get the reason "OK", and all others get "Not Found", so 500 prints "500
    // Not Found".
    head << "HTTP/1.1 " << response.status << " " << (response.status < 400 ? "OK" : "Not Found") << "\r\n";
    for (const auto& line : response.headerLines)
        head << line << "\r\n";
    // -1 announces the body's real size, and unannounced (-2) leaves out Content-Length. Any other
    // value is announced as given: 1000 with a 10-byte body announces more than is sent.
    const auto announced = response.announcedLength == -1 ? (juce::int64) response.body.getSize() : response.announcedLength;
    if (announced != Response::unannounced)
        head << "Content-Length: " << announced << "\r\n";
    head << "Connection: close\r\n\r\n";

    // A failed head send means the client is gone, so the pauses and the body are skipped.
    if (! sendText (connection, head))
        return;
    if (response.pauseBeforeBodyMs > 0)
        juce::Thread::sleep (response.pauseBeforeBodyMs);
    if (response.body.getSize() > 0)
        ::send (connection.getRawSocketHandle(), response.body.getData(), response.body.getSize(), MSG_NOSIGNAL);

    if (response.pauseBeforeCloseMs > 0)
        juce::Thread::sleep (response.pauseBeforeCloseMs);

    // Stalled: nothing more is sent until the client closes its end.
    while (response.pauseBeforeCloseMs == Response::holdOpen && ! threadShouldExit())
    {
        // Only a read of zero or less ends the hold; anything the client sends is discarded.
        if (connection.waitUntilReady (true, 20) == 1)
        {
            char scratch[256];
            if (connection.read (scratch, (int) sizeof (scratch), false) <= 0)
                break;
        }
    }
}

LocalHttpServer::Request LocalHttpServer::readRequest (juce::StreamingSocket& connection)
{
    juce::MemoryOutputStream data;
    // After 3 s the request is recorded with whatever has arrived.
    const auto giveUpMs = tovrin::wallClockMs() + 3000;
    int headEnd = -1, contentLength = 0;
    char buffer[4096];

    while (tovrin::wallClockMs() < giveUpMs)
    {
        // The whole buffer is rescanned on each pass until the blank line ending the head is
        // found.
        const auto text = juce::String::fromUTF8 ((const char*) data.getData(), (int) data.getDataSize());

        if (headEnd < 0 && (headEnd = text.indexOf ("\r\n\r\n")) >= 0)
            for (const auto& line : juce::StringArray::fromLines (text.substring (0, headEnd)))
                if (line.startsWithIgnoreCase ("Content-Length:"))
                    contentLength = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();

        // The request is complete once the head, the 4 bytes of CRLFCRLF and the announced body
        // have arrived: a head end of 100 with Content-Length 11 needs 115 bytes.
        if (headEnd >= 0 && (int) data.getDataSize() >= headEnd + 4 + contentLength)
            break;

        if (connection.waitUntilReady (true, 20) != 1)
            continue;

        // A result of zero or less means the client closed or the read failed.
        const int n = connection.read (buffer, (int) sizeof (buffer), false);

        if (n <= 0)
            break;

        data.write (buffer, (size_t) n);
    }

    const auto raw = juce::String::fromUTF8 ((const char*) data.getData(), (int) data.getDataSize());
    Request request;
    request.raw = raw;
    request.receivedMs = tovrin::wallClockMs();
    auto lines = juce::StringArray::fromLines (raw.upToFirstOccurrenceOf ("\r\n\r\n", false, false));
    // "POST /x HTTP/1.1" gives method POST and path /x; tokens that are missing come back as empty
    // strings.
    const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
    request.method = requestLine[0];
    request.path = requestLine[1];
    lines.remove (0);
    request.headerLines = lines;
    request.body = raw.fromFirstOccurrenceOf ("\r\n\r\n", false, false);

    {
        const juce::ScopedLock sl (lock);
        received.push_back (request);
    }
    return request;
}

void LocalHttpServer::tendHeldConnections()
{
    for (auto it = held.begin(); it != held.end();)
    {
        auto& socket = *(*it)->socket;
        bool gone = false;

        // A zero timeout only polls; a readable socket whose read returns zero or less has been
        // closed.
        if (socket.waitUntilReady (true, 0) == 1)
        {
            char scratch[256];
            gone = socket.read (scratch, (int) sizeof (scratch), false) <= 0;
        }

        // 150 bytes a second: fast enough that a client's own slow-transfer limit does not fire,
        // slow enough that its first 1024 bytes take about 7 s.
        if (! gone && reply == Reply::trickle && tovrin::wallClockMs() >= (*it)->nextLineMs)
        {
            // Each chunk is 15 bytes. The due time advances from its previous value rather than
            // from now, so after a delay one chunk goes out per pass until it catches up.
            gone = ! sendText (socket, "still coming...");
            (*it)->nextLineMs += 100;
        }

        if (gone)
        {
            // Erasing the entry destroys its socket, closing the server's end.
            const juce::ScopedLock sl (lock);
            closed.push_back (tovrin::wallClockMs());
            it = held.erase (it);
        }
        else
        {
            ++it;
        }
    }
}
