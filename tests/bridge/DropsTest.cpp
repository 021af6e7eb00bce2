// Guards the page's drops: the remembered download folder (read afresh, trimmed, stale paths
// ignored), the folder panel (through a stand-in that answers with a folder or a cancel), the
// names a drop may take (cleaned of what does not show, numbered, never outside the folder, never
// an existing file), and real downloads from a local HTTP server: error pages and bodies cut short
// (closed or stalled) refused, the five error texts, nothing left behind after a failure,
// concurrent downloads in files of their own, a bounded queue that refuses a flood at once, and an
// answer that is dropped, with the file kept, once the asking window has closed.
#include "helpers/BridgeRig.h"
#include "helpers/LocalHttpServer.h"
#include "helpers/RecordingOpener.h"
#include "helpers/TrustDialog.h"

#include "bridge/DropFunctions.h"
#include "bridge/NativeCall.h"
#include "core/DownloadWorkers.h"
#include "core/DropFiles.h"
#include "editor/DropStation.h"

#include <unistd.h>

namespace
{
namespace drops = tovrin::drops;
using tovrin::DropStation;

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// Serves /file, an empty body, a redirect to /file, a body that comes only after a pause (for
// downloads that must overlap or outlive their window), a server fault's page, a body that closes
// before the length it announced, and a not-found page for anything else.
LocalHttpServer::Response serveDrops (const LocalHttpServer::Request& request)
{
    LocalHttpServer::Response response;
    if (request.path == "/file")
        response.body = bytesOf ("RIFF drop bytes");
    else if (request.path == "/empty")
        response.body = {};
    else if (request.path == "/redirect")
        response = { 302, { "Location: /file" }, {}, 0 };
    else if (request.path == "/slow")
        response = { 200, {}, bytesOf ("slow drop bytes"), 400 };
    else if (request.path == "/fault")
        response = { 500, { "Content-Type: text/html" }, bytesOf ("<h1>server error</h1>"), 0 };
    else if (request.path == "/short")
        response = { 200, {}, juce::MemoryBlock (480, true), 0, 1000, 200 }; // the body starts, then breaks off
    else
        response = { 404, { "Content-Type: text/html" }, bytesOf ("<h1>not found</h1>"), 0 };
    return response;
}

struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tovrin-drops", "", false);
};

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

// Collects late answers; each request must be answered exactly once.
struct Answers
{
    DropStation::Answer next()
    {
        const auto index = (size_t) count++;
        received->resize ((size_t) count);
        return [received = received, index] (drops::DropResult result) {
            (*received)[index].push_back (BridgeRig::json (tovrin::bridge::dropAnswer (result)));
        };
    }

    bool waitForAll (int timeoutMs = 10000)
    {
        return testpump::pumpUntil ([this] {
            for (const auto& r : *received)
                if (r.empty())
                    return false;
            return true;
        },
                                    timeoutMs);
    }

    juce::String only (size_t index) const
    {
        const auto& r = (*received)[index];
        EXPECT_EQ (r.size(), 1u) << "request " << index << " answered " << r.size() << " times";
        return r.empty() ? juce::String() : r.front();
    }

    int count = 0;
    std::shared_ptr<std::vector<std::vector<juce::String>>> received = std::make_shared<std::vector<std::vector<juce::String>>>();
};

// Written out, so that the answer's key order ("ok", then "path") is pinned here.
juce::String okWithPath (const juce::File& file)
{
    return "{\"ok\": true, \"path\": \"" + file.getFullPathName() + "\"}";
}

juce::String failedWith (const char* error)
{
    return BridgeRig::json (tovrin::bridge::failure (error));
}

// The folder panel as a user meets it: each open is recorded with what it showed, and the test
// closes it with a folder or a cancel.
struct PanelStandIn
{
    struct Opened
    {
        DropStation::PanelRequest request;
        DropStation::FolderCallback close;
    };

    DropStation::FolderPanel panel()
    {
        return [this] (juce::FileChooser&, const DropStation::PanelRequest& request, DropStation::FolderCallback closed) {
            opened.push_back ({ request, std::move (closed) });
        };
    }

    std::vector<Opened> opened;
};

TEST (DropNames, CleaningAndNumbering)
{
    const auto longStem = juce::String::repeatedString ("x", 136);
    const struct
    {
        juce::String requested, cleaned;
    } cleaning[] = {
        { "a:b?.wav", "ab.wav" },
        { longStem + ".wav", longStem.substring (0, 124) + ".wav" },
        { "kick", "kick" },
        { "../../etc/passwd", "" },   // slashes go, and what is left is hidden
        { "a/../b.wav", "a..b.wav" }, // slashes go, so it stays a name in the folder
        { "", "" },
        { "?:*", "" },
        { ".", "" },
        { "..", "" },
        { "/..", "" },
        { "~root.wav", "" },
        { "~", "" },
        { ".bash_profile", "" }, // a hidden file a login shell would run
        { "-rf", "" },           // an option to whatever lists the folder
        { "a\nb.wav", "ab.wav" },
        { juce::String::fromUTF8 ("invoice\xe2\x80\xaevaw.exe"), "invoicevaw.exe" },             // right-to-left override
        { juce::String::fromUTF8 ("x\xe2\x81\xa6y\xe2\x80\x8f\xc2\x85\x7f\x1b.wav"), "xy.wav" }, // isolate, mark, C1, DEL, ESC
        { "\t.hidden", "" },
        { juce::String::fromUTF8 ("\xe2\x80\xae-rf"), "" },
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"), 100) + ".wav", // 4 bytes a character
          juce::String::repeatedString (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"), 59) + ".wav" },
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 130), // the cut never splits a character
          juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 121) },
    };
    for (const auto& c : cleaning)
        EXPECT_EQ (drops::cleanDropName (c.requested), c.cleaned) << c.requested;

    const struct
    {
        juce::String name;
        int attempt;
        juce::String candidate;
    } numbering[] = {
        { "loop.wav", 0, "loop.wav" },
        { "loop.wav", 1, "loop(2).wav" },
        { "loop.wav", 2, "loop(3).wav" },
        { "loop(2).wav", 1, "loop(3).wav" },
        { "take(7).wav", 1, "take(8).wav" },
        { "take(7)", 1, "take(8)" },
        { "kick", 1, "kick(2)" },
        { "mix (v2).wav", 1, "mix (v2)(2).wav" },
        { "(3).wav", 1, "(3)(2).wav" },
        { "a.b.c", 1, "a.b(2).c" },
        { "take(2147483647).wav", 1, "take(2147483648).wav" },
        { "take(99999999999999999999).wav", 1, "take(100000000000000000000).wav" },
        { "take(0007).wav", 1, "take(8).wav" },
        { "take().wav", 1, "take(1).wav" },
    };
    for (const auto& n : numbering)
        EXPECT_EQ (drops::numberedDropName (n.name, n.attempt), n.candidate) << n.name << " #" << n.attempt;

    // Whatever is asked for, a cleaned name and its numbered forms fit a file name.
    for (const auto& c : cleaning)
        EXPECT_LE ((int) drops::numberedDropName (c.cleaned, 1000).getNumBytesAsUTF8(), 255) << c.requested;
}

// A name must read as it is: whatever does not show, breaks the line or reorders the text goes,
// so two names that look alike are alike. Each range's ends, and visible neighbours that stay.
TEST (DropNames, CharactersThatDoNotShowAreRemoved)
{
    const juce::juce_wchar unseen[] = {
        0x2028, 0x2029,                     // line and paragraph separators
        0x00ad, 0x034f, 0x061c, 0x115f,     // soft hyphen, grapheme joiner, Arabic mark, Hangul filler
        0x1160, 0x17b4, 0x17b5, 0x180b,     // Hangul filler, Khmer inherent vowels, Mongolian selector
        0x180e, 0x180f, 0x200b, 0x200d,     // Mongolian separator and selector, zero widths
        0x200f, 0x202a, 0x202e, 0x2060,     // marks and embeddings, word joiner
        0x2064, 0x2065, 0x206f, 0x3164,     // invisible operators, shaping controls, Hangul filler
        0xfe00, 0xfe0f, 0xfeff, 0xffa0,     // variation selectors, byte-order mark, Hangul filler
        0xfff0, 0xfff8, 0x1bca0, 0x1bca3,   // reserved, shorthand format controls
        0x1d173, 0x1d17a, 0xe0000, 0xe0001, // musical format controls, tags
        0xe0041, 0xe007f, 0xe0100, 0xe0fff, // tag letters, cancel tag, selectors, the block's end
    };
    for (const auto c : unseen)
        EXPECT_EQ (drops::cleanDropName ("a" + juce::String::charToString (c) + "b.wav"), "ab.wav")
            << "U+" << juce::String::toHexString ((int) c).toUpperCase();

    const juce::juce_wchar seen[] = { 0x00ac, 0x034e, 0x2027, 0x202f, 0x2070, 0xfe10, 0x1d17b, 0xe1000, 0x1f3b5 };
    for (const auto c : seen)
    {
        const auto name = "a" + juce::String::charToString (c) + "b.wav";
        EXPECT_EQ (drops::cleanDropName (name), name) << "U+" << juce::String::toHexString ((int) c).toUpperCase();
    }

    // Looks like loop.wav, so it is loop.wav (and numbered beside it, never a twin).
    EXPECT_EQ (drops::cleanDropName (juce::String::fromUTF8 ("lo\xe2\x80\x8bop\xef\xbb\xbf.wav")), "loop.wav");
    EXPECT_EQ (drops::cleanDropName (juce::String::fromUTF8 ("\xe2\x80\xa8.profile")), "") << "hidden once the separator goes";
}

TEST (DropNames, OnlyWebAddressesAndUsableNamesAreServed)
{
    const struct
    {
        const char* url;
        const char* name;
        bool served;
    } requests[] = {
        { "http://127.0.0.1:1/x", "a.wav", true },
        { "HTTPS://example.com/x", "a.wav", true },
        { "file:///etc/passwd", "a.wav", false },
        { "FILE:///etc/passwd", "a.wav", false },
        { "/etc/passwd", "a.wav", false },
        { "ftp://example.com/x", "a.wav", false },
        { " http://example.com/x", "a.wav", false },
        { "", "a.wav", false },
        { "http://example.com/x", "", false },
        { "http://example.com/x", "..", false },
        { "http://example.com/x", "~/.bashrc", false },
    };
    for (const auto& r : requests)
        EXPECT_EQ (drops::checkDropRequest (r.url, r.name), r.served ? juce::String() : juce::String (drops::couldNotSave))
            << r.url << " / " << r.name;
}

TEST (DropFolderSetting, ReadAfreshTrimmedAndOnlyWhenTheFolderExists)
{
    ScopedTestHome home;
    TempFolder chosen;
    const auto settings = drops::tovrinDropFolderSetting();
    EXPECT_EQ (settings, home.folder.getChildFile (".config/tovrin/download-folder.txt"));

    const auto path = chosen.folder.getFullPathName();
    const auto aFile = chosen.folder.getChildFile ("file.txt");
    aFile.replaceWithText ("x");

    const struct
    {
        juce::String content;
        bool counts;
    } contents[] = {
        { path, true },
        { path + "\n", true },
        { "  \t" + path + " \r\n", true },
        { "", false },
        { " \n ", false },
        { aFile.getFullPathName(), false },
        { path + "/gone", false },
        { "relative/folder", false },
    };
    for (const auto& c : contents)
    {
        settings.getParentDirectory().createDirectory();
        settings.replaceWithText (c.content, false, false, nullptr);
        EXPECT_EQ (drops::readDropFolder (settings), c.counts ? chosen.folder : juce::File()) << c.content;
    }

    settings.deleteFile();
    EXPECT_EQ (drops::readDropFolder (settings), juce::File());
    settings.createDirectory();
    EXPECT_EQ (drops::readDropFolder (settings), juce::File()) << "a folder in the settings file's place";
}

TEST (DropDownloads, EachOutcomeAnsweredAndNothingLeftAfterAFailure)
{
    drops::DownloadWorkers workers;
    LocalHttpServer server (serveDrops);
    TempFolder target;
    juce::Component window;
    Answers answers;

    // A port nothing listens on: bind one, note it, let it go.
    juce::String deadOrigin;
    {
        juce::StreamingSocket probe;
        probe.createListener (0, "127.0.0.1");
        deadOrigin = "http://127.0.0.1:" + juce::String (probe.getBoundPort());
    }

    const struct
    {
        juce::String url, name, answer;
        const char* content; // what the saved file holds; null when no file may stay
    } cases[] = {
        { server.origin() + "/file", "song.wav", okWithPath (target.folder.getChildFile ("song.wav")), "RIFF drop bytes" },
        { server.origin() + "/redirect", "moved.wav", okWithPath (target.folder.getChildFile ("moved.wav")), "RIFF drop bytes" },
        { server.origin() + "/missing", "missing.wav", failedWith (drops::couldNotReach), nullptr },
        { server.origin() + "/fault", "fault.wav", failedWith (drops::couldNotReach), nullptr },
        { server.origin() + "/short", "short.wav", failedWith (drops::couldNotReach), nullptr },
        { server.origin() + "/empty", "empty.wav", failedWith (drops::cameBackEmpty), nullptr },
        { deadOrigin + "/file", "unreachable.wav", failedWith (drops::couldNotReach), nullptr },
    };
    for (const auto& c : cases)
        DropStation::downloadTo (workers, window, target.folder, c.url, c.name, answers.next());

    ASSERT_TRUE (answers.waitForAll());
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_EQ (answers.only (i), cases[i].answer) << cases[i].url;
        const auto file = target.folder.getChildFile (cases[i].name);
        if (cases[i].content != nullptr)
            EXPECT_EQ (file.loadFileAsString(), cases[i].content) << cases[i].url;
        else
            EXPECT_FALSE (file.exists()) << cases[i].url << " left a file behind";
    }
    EXPECT_EQ (namesIn (target.folder), (juce::StringArray { "moved.wav", "song.wav" })) << namesIn (target.folder).joinIntoString (", ");
}

// A server that sends part of a body and then goes quiet, with or without announcing its length:
// the transfer ends at the stall floor (here after a second, through the connection time-out that
// sets it) long before the download's deadline, and that is a failure, not a file.
TEST (DropDownloads, ABodyThatStallsIsRefused)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request& request) {
        using Response = LocalHttpServer::Response;
        const auto announced = request.path == "/unannounced" ? Response::unannounced : (juce::int64) 1000;
        return Response { 200, {}, juce::MemoryBlock (48, true), 0, announced, Response::holdOpen };
    });
    TempFolder target;
    juce::Component window;
    Answers answers;
    drops::DownloadWorkers workers (4, { (juce::int64) 1 << 20, 60000, 1000 });

    const juce::String paths[] = { "/announced", "/announced", "/unannounced", "/unannounced" };
    for (const auto& path : paths)
        DropStation::downloadTo (workers, window, target.folder, server.origin() + path, "stalled.wav", answers.next());

    ASSERT_TRUE (answers.waitForAll (20000));
    for (size_t i = 0; i < std::size (paths); ++i)
        EXPECT_EQ (answers.only (i), failedWith (drops::couldNotReach)) << paths[i];
    EXPECT_EQ (namesIn (target.folder), juce::StringArray()) << namesIn (target.folder).joinIntoString (", ");
}

TEST (DropDownloads, AFolderThatTakesNoFileIsAWriteError)
{
    drops::DownloadWorkers workers;
    LocalHttpServer server (serveDrops);
    TempFolder target;
    juce::Component window;
    Answers answers;

    const auto gone = target.folder.getChildFile ("gone");
    const auto notAFolder = target.folder.getChildFile ("plain-file");
    notAFolder.replaceWithText ("x");

    DropStation::downloadTo (workers, window, gone, server.origin() + "/file", "a.wav", answers.next());
    DropStation::downloadTo (workers, window, notAFolder, server.origin() + "/file", "a.wav", answers.next());

    ASSERT_TRUE (answers.waitForAll());
    EXPECT_EQ (answers.only (0), failedWith (drops::couldNotWrite));
    EXPECT_EQ (answers.only (1), failedWith (drops::couldNotWrite));
    EXPECT_FALSE (gone.exists());
    EXPECT_EQ (notAFolder.loadFileAsString(), "x");
}

TEST (DropDownloads, DownloadsOfOneNameTogetherEndInFilesOfTheirOwn)
{
    drops::DownloadWorkers workers;
    LocalHttpServer server (serveDrops);
    TempFolder target;
    juce::Component window;
    Answers answers;

    // Taken names are skipped whatever holds them, and a link is never written through.
    target.folder.getChildFile ("kick.wav").createDirectory();
    const auto linkTarget = target.folder.getChildFile ("outside.txt");
    ASSERT_EQ (::symlink (linkTarget.getFullPathName().toRawUTF8(), target.folder.getChildFile ("kick(2).wav").getFullPathName().toRawUTF8()), 0);

    for (int i = 0; i < 3; ++i)
        DropStation::downloadTo (workers, window, target.folder, server.origin() + "/slow", "loop.wav", answers.next());
    DropStation::downloadTo (workers, window, target.folder, server.origin() + "/file", "kick.wav", answers.next());

    ASSERT_TRUE (answers.waitForAll());
    std::set<juce::String> saved;
    for (size_t i = 0; i < 3; ++i)
        saved.insert (answers.only (i));
    EXPECT_EQ (saved, (std::set<juce::String> { okWithPath (target.folder.getChildFile ("loop.wav")),
                                                okWithPath (target.folder.getChildFile ("loop(2).wav")),
                                                okWithPath (target.folder.getChildFile ("loop(3).wav")) }));
    for (const auto* name : { "loop.wav", "loop(2).wav", "loop(3).wav" })
        EXPECT_EQ (target.folder.getChildFile (name).loadFileAsString(), "slow drop bytes") << name;

    EXPECT_EQ (answers.only (3), okWithPath (target.folder.getChildFile ("kick(3).wav")));
    EXPECT_FALSE (linkTarget.exists()) << "the download wrote through a link";
}

// Each bound against a real server: a body past the byte cap, a body that trickles past the
// deadline (faster than the connection's own stall limit), and redirects out of http(s). None
// leaves a file; the ftp address is never contacted.
TEST (DropDownloads, BoundsOnSizeTimeAndRedirectSchemes)
{
    juce::StreamingSocket ftp;
    ASSERT_TRUE (ftp.createListener (0, "127.0.0.1"));
    const auto ftpUrl = "ftp://127.0.0.1:" + juce::String (ftp.getBoundPort()) + "/x";

    LocalHttpServer server ([ftpUrl] (const LocalHttpServer::Request& request) {
        if (request.path == "/big")
            return LocalHttpServer::Response { 200, {}, juce::MemoryBlock (64 * 1024, true), 0 };
        if (request.path == "/to-ftp")
            return LocalHttpServer::Response { 302, { "Location: " + ftpUrl }, {}, 0 };
        if (request.path == "/to-file")
            return LocalHttpServer::Response { 301, { "Location: file:///etc/hostname" }, {}, 0 };
        if (request.path == "/to-hop")
            return LocalHttpServer::Response { 307, { "Location: redirect" }, {}, 0 }; // relative, then rooted
        return serveDrops (request);
    });
    LocalHttpServer trickle (LocalHttpServer::Reply::trickle);
    TempFolder target;
    juce::Component window;
    Answers answers;
    drops::DownloadWorkers workers (4, { 16 * 1024, 1500 });

    const struct
    {
        juce::String url, name, answer;
    } cases[] = {
        { server.origin() + "/big", "big.wav", failedWith (drops::couldNotSave) },
        { trickle.origin() + "/endless", "endless.wav", failedWith (drops::couldNotReach) },
        { server.origin() + "/to-ftp", "ftp.wav", failedWith (drops::couldNotReach) },
        { server.origin() + "/to-file", "file.wav", failedWith (drops::couldNotReach) },
        { server.origin() + "/to-hop", "hop.wav", okWithPath (target.folder.getChildFile ("hop.wav")) },
    };
    for (const auto& c : cases)
        DropStation::downloadTo (workers, window, target.folder, c.url, c.name, answers.next());

    ASSERT_TRUE (answers.waitForAll (20000));
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (answers.only (i), cases[i].answer) << cases[i].url;
    EXPECT_EQ (namesIn (target.folder), juce::StringArray { "hop.wav" });
    EXPECT_NE (ftp.waitUntilReady (true, 0), 1) << "the ftp address was contacted";
}

TEST (DropDownloads, AFewWorkersServeAQueueAndTheirEndLeavesNoFileHalfWritten)
{
    std::atomic<int> connected { 0 }, mostAtOnce { 0 };
    LocalHttpServer server ([&] (const LocalHttpServer::Request& request) {
        const auto now = ++connected;
        for (auto most = mostAtOnce.load(); now > most && ! mostAtOnce.compare_exchange_weak (most, now);)
        {
        }
        juce::Thread::sleep (150);
        --connected;
        return serveDrops (request);
    });
    TempFolder target;
    juce::Component window;
    Answers answers;
    {
        drops::DownloadWorkers workers (2, {});
        for (int i = 0; i < 6; ++i)
            DropStation::downloadTo (workers, window, target.folder, server.origin() + "/file", "f.wav", answers.next());
        ASSERT_TRUE (answers.waitForAll());
    }
    EXPECT_EQ (namesIn (target.folder).size(), 6);
    EXPECT_LE (mostAtOnce.load(), 2) << "more downloads at once than workers";

    // At the workers' end the download being written stops and its file goes; the queued ones
    // never start.
    LocalHttpServer trickle (LocalHttpServer::Reply::trickle);
    TempFolder unfinished;
    Answers dropped;
    {
        drops::DownloadWorkers workers (1, {});
        for (int i = 0; i < 3; ++i)
            DropStation::downloadTo (workers, window, unfinished.folder, trickle.origin() + "/endless", "part.wav", dropped.next());
        ASSERT_TRUE (testpump::pumpUntil ([&] { return unfinished.folder.getChildFile ("part.wav").exists(); }, 10000));
    }
    EXPECT_EQ (namesIn (unfinished.folder), juce::StringArray());
    EXPECT_EQ (trickle.numRequests(), 1);
}

// A page that asks for more than the queue holds: what is past the bound is refused at once,
// while the one worker is still busy, and everything within it still completes.
TEST (DropDownloads, AFloodPastTheQueuesBoundIsRefusedAtOnce)
{
    juce::WaitableEvent release;
    std::atomic<bool> holding { false };
    LocalHttpServer server ([&] (const LocalHttpServer::Request& request) {
        if (request.path == "/hold")
        {
            holding = true;
            release.wait (10000);
        }
        return LocalHttpServer::Response { 200, {}, bytesOf ("RIFF drop bytes"), 0 };
    });
    TempFolder target;
    juce::Component window;
    Answers accepted, refused;
    drops::DownloadWorkers workers (1, {});

    DropStation::downloadTo (workers, window, target.folder, server.origin() + "/hold", "held.wav", accepted.next());
    ASSERT_TRUE (testpump::pumpUntil ([&] { return holding.load(); }, 10000));

    for (int i = 0; i < drops::DownloadWorkers::maxWaiting; ++i)
        DropStation::downloadTo (workers, window, target.folder, server.origin() + "/file", "queued.wav", accepted.next());
    for (int i = 0; i < 3; ++i)
        DropStation::downloadTo (workers, window, target.folder, server.origin() + "/file", "refused.wav", refused.next());

    const auto answeredAtOnce = refused.waitForAll (3000);
    const auto heldMeanwhile = (*accepted.received)[0].empty();
    release.signal();

    ASSERT_TRUE (answeredAtOnce) << "a request past the bound waited";
    EXPECT_TRUE (heldMeanwhile);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (refused.only (i), failedWith (drops::couldNotReach));

    ASSERT_TRUE (accepted.waitForAll());
    EXPECT_EQ (accepted.only (0), okWithPath (target.folder.getChildFile ("held.wav")));
    EXPECT_EQ (accepted.only (1), okWithPath (target.folder.getChildFile ("queued.wav")));
    EXPECT_EQ (namesIn (target.folder).size(), drops::DownloadWorkers::maxWaiting + 1);
    EXPECT_FALSE (target.folder.getChildFile ("refused.wav").exists());
}

TEST (DropDownloads, AnAnswerAfterTheWindowClosedIsDroppedAndTheFileKept)
{
    drops::DownloadWorkers workers;
    LocalHttpServer server (serveDrops);
    TempFolder target;
    Answers answers;
    auto window = std::make_unique<juce::Component>();

    DropStation::downloadTo (workers, *window, target.folder, server.origin() + "/slow", "late.wav", answers.next());
    window.reset();

    const auto file = target.folder.getChildFile ("late.wav");
    ASSERT_TRUE (testpump::pumpUntil ([&] { return file.loadFileAsString() == "slow drop bytes"; }, 10000));
    testpump::pumpFor (300);
    EXPECT_TRUE ((*answers.received)[0].empty()) << "answered a closed window: " << (*answers.received)[0][0];
}

struct StationRig
{
    StationRig()
    {
        settings = drops::tovrinDropFolderSetting();
    }

    ScopedTestHome home;
    TempFolder chosen;
    LocalHttpServer server { serveDrops };
    PanelStandIn panel;
    std::unique_ptr<juce::Component> window = std::make_unique<juce::Component>();
    std::unique_ptr<DropStation> station = std::make_unique<DropStation> (*window, panel.panel());
    Answers answers;
    juce::File settings;
};

TEST (DropStation, AStageWithoutAFolderAsksSavesThenDownloadsAndTheNextDoesNotAsk)
{
    StationRig rig;

    rig.station->stageAsync (rig.server.origin() + "/file", "first.wav", rig.answers.next());
    ASSERT_EQ (rig.panel.opened.size(), 1u);
    const auto& request = rig.panel.opened[0].request;
    EXPECT_EQ (request.title, "where should tovrin save files?");
    EXPECT_EQ (request.startFolder, rig.home.folder.getChildFile ("Downloads"));
    EXPECT_EQ (request.flags, 9);

    // The folder is remembered before the answer reaches the page.
    rig.panel.opened[0].close (rig.chosen.folder);
    EXPECT_EQ (rig.settings.loadFileAsString(), rig.chosen.folder.getFullPathName());

    rig.station->stageAsync (rig.server.origin() + "/file", "second.wav", rig.answers.next());
    ASSERT_TRUE (rig.answers.waitForAll());
    EXPECT_EQ (rig.answers.only (0), okWithPath (rig.chosen.folder.getChildFile ("first.wav")));
    EXPECT_EQ (rig.answers.only (1), okWithPath (rig.chosen.folder.getChildFile ("second.wav")));
    EXPECT_EQ (rig.panel.opened.size(), 1u) << "asked again with a folder saved";

    // With a folder saved, choosing again starts there.
    rig.station->chooseFolderAsync ([] (juce::File) {});
    EXPECT_EQ (rig.panel.opened.back().request.startFolder, rig.chosen.folder);
}

TEST (DropStation, ACancelledPanelKeepsTheSettingAndBadRequestsNeverOpenOne)
{
    StationRig rig;

    rig.station->stageAsync (rig.server.origin() + "/file", "a.wav", rig.answers.next());
    ASSERT_EQ (rig.panel.opened.size(), 1u);
    rig.panel.opened[0].close (juce::File());
    EXPECT_FALSE (rig.settings.exists());

    // A file where a folder was asked for counts as a cancel.
    const auto aFile = rig.chosen.folder.getChildFile ("not-a-folder");
    aFile.replaceWithText ("x");
    rig.station->stageAsync (rig.server.origin() + "/file", "a.wav", rig.answers.next());
    rig.panel.opened[1].close (aFile);

    const juce::String badRequests[][2] = { { "", "a.wav" }, { rig.server.origin() + "/file", "" }, { "file:///etc/passwd", "a.wav" }, { rig.server.origin() + "/file", "??" } };
    for (const auto& bad : badRequests)
        rig.station->stageAsync (bad[0], bad[1], rig.answers.next());

    EXPECT_EQ (rig.panel.opened.size(), 2u);
    ASSERT_TRUE (rig.answers.waitForAll (0));
    EXPECT_EQ (rig.answers.only (0), failedWith (drops::pickAFolder));
    EXPECT_EQ (rig.answers.only (1), failedWith (drops::pickAFolder));
    for (size_t i = 2; i < 6; ++i)
        EXPECT_EQ (rig.answers.only (i), failedWith (drops::couldNotSave));
    EXPECT_FALSE (rig.settings.exists());
    EXPECT_EQ (namesIn (rig.chosen.folder), juce::StringArray { "not-a-folder" });
}

TEST (DropStation, ANewPanelAnswersTheOpenOneAsACancel)
{
    StationRig rig;
    std::vector<juce::File> firstAnswers, secondAnswers;

    rig.station->chooseFolderAsync ([&] (juce::File f) { firstAnswers.push_back (f); });
    rig.station->chooseFolderAsync ([&] (juce::File f) { secondAnswers.push_back (f); });
    ASSERT_EQ (rig.panel.opened.size(), 2u);
    EXPECT_EQ (firstAnswers, std::vector<juce::File> { juce::File() });

    // The replaced panel can no longer answer; the new one answers its own request once.
    rig.panel.opened[0].close (rig.chosen.folder);
    rig.panel.opened[1].close (rig.chosen.folder);
    rig.panel.opened[1].close (rig.chosen.folder);
    EXPECT_EQ (firstAnswers.size(), 1u);
    EXPECT_EQ (secondAnswers, std::vector<juce::File> { rig.chosen.folder });
}

TEST (DropStation, APanelClosingAfterItsWindowAnswersNothing)
{
    StationRig rig;

    rig.station->stageAsync (rig.server.origin() + "/file", "a.wav", rig.answers.next());
    rig.station->stageAsync (rig.server.origin() + "/file", "b.wav", rig.answers.next()); // cancels the first
    rig.window.reset();
    rig.panel.opened[1].close (rig.chosen.folder);
    testpump::pumpFor (300);

    EXPECT_EQ ((*rig.answers.received)[1].size(), 0u) << "answered a closed window";
    EXPECT_FALSE (rig.settings.exists());
    EXPECT_EQ (namesIn (rig.chosen.folder), juce::StringArray());
}

TEST (DropFunctions, WithoutAWindowOnlyRevealWorks)
{
    RecordingOpener opener;
    TempFolder files;
    BridgeRig rig;

    // A folder name the desktop opener's shell would act on, were the path handed to one.
    const auto odd = files.folder.getChildFile ("it's $(touch pwned) `x` \"q\"");
    ASSERT_TRUE (odd.createDirectory());
    const auto file = odd.getChildFile ("drop.wav");
    file.replaceWithText ("x");

    const juce::Array<juce::var> argumentShapes[] = { {}, { "" }, { 7 }, { files.folder.getFullPathName() }, { files.folder.getChildFile ("missing.wav").getFullPathName() }, { file.getFullPathName() }, { "relative.wav" } };
    for (const auto& args : argumentShapes)
    {
        const auto shape = juce::JSON::toString (args, true);
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinChooseDownloadFolder", args)), "{\"ok\": false}") << shape;
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinStageDrop", args)), failedWith (drops::couldNotSave)) << shape;
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinBeginFileDrag", args)), "{\"ok\": false}") << shape;

        const auto isTheFile = args.size() == 1 && args[0] == file.getFullPathName();
        EXPECT_EQ (BridgeRig::json (rig.call ("tovrinRevealFile", args)), isTheFile ? "{\"ok\": true}" : "{\"ok\": false}") << shape;
    }

    EXPECT_EQ (opener.opened (1), std::multiset<juce::String> { odd.getFullPathName() });
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}
} // namespace
