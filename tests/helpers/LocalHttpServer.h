#pragma once

// A real HTTP server on 127.0.0.1 (any free port) for the plug-in's outgoing requests. It records
// each request's method, path, header lines and body, then answers at once, never answers, or
// answers a few bytes at a time; for connections it holds, it notes when the client
// gave up (closed its end).
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

class LocalHttpServer : private juce::Thread
{
public:
    enum class Reply
    {
        answer, // 200 with a short JSON body, then close
        silent, // accept and read the request, then say nothing
        trickle // a head promising a long body, then 15 bytes of it every 100 ms
    };

    struct Request
    {
        juce::String method, path;
        juce::StringArray headerLines;
        juce::String body;
        juce::String raw; // the request head and body exactly as received
        juce::int64 receivedMs = 0;
    };

    /** What a handler answers: any status, extra header lines, a body (Content-Length is set),
        optionally after a pause between the head and the body. A body cut short announces more
        than it sends, then closes, after a pause if asked, or holds the connection open (a
        stalled server) until the client gives up or the server ends. */
    struct Response
    {
        static constexpr int holdOpen = -1;
        static constexpr juce::int64 unannounced = -2; // no Content-Length: the close ends the body

        int status = 200;
        juce::StringArray headerLines;
        juce::MemoryBlock body;
        int pauseBeforeBodyMs = 0;
        juce::int64 announcedLength = -1; // Content-Length when not the body's size, or unannounced
        int pauseBeforeCloseMs = 0;       // or holdOpen
    };
    using Handler = std::function<Response (const Request&)>;

    explicit LocalHttpServer (Reply replyToUse = Reply::answer);

    /** Answers every request through handler, each connection on a thread of its own, so slow
        answers do not hold up the others. */
    explicit LocalHttpServer (Handler handler);
    ~LocalHttpServer() override;

    /** "http://127.0.0.1:<port>" */
    juce::String origin() const;

    std::vector<Request> requests() const;
    int numRequests() const;

    /** Wall-clock times at which clients closed connections this server held open. */
    std::vector<juce::int64> clientClosedMs() const;

private:
    struct Held;

    void run() override;
    void serve (std::unique_ptr<juce::StreamingSocket> connection);
    Request readRequest (juce::StreamingSocket& connection);
    void answerThroughHandler (juce::StreamingSocket& connection, const Request& request);
    void tendHeldConnections();

    const Reply reply;
    const Handler handler;
    std::vector<std::thread> handlerThreads; // server thread only; joined on destruction
    juce::StreamingSocket listener;
    std::vector<std::unique_ptr<Held>> held; // server thread only

    mutable juce::CriticalSection lock;
    std::vector<Request> received;
    std::vector<juce::int64> closed;
};
