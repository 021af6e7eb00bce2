// Guards the self-updater: the script's exact ten lines (line feeds only, the installer check pinned
// to the maker's certificate), paths that reach the shell exactly as they are whatever they hold,
// and a real run here, where the macOS tools are missing: the log is emptied and written, the
// script stops at its first failure and the done-marker never appears. The marker counts only as
// a file. Every folder a run touches is a temporary one.
#include "helpers/BridgeRig.h"
#include "helpers/LocalHttpServer.h"

#include "base/ServiceAddresses.h"
#include "core/Updater.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace
{
namespace updater = tovrin::updater;

struct ScopedEnvironment
{
    ScopedEnvironment (const char* nameIn, const juce::String& value)
        : name (nameIn)
    {
        if (const char* previous = std::getenv (name))
            old = juce::String (previous);
        setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (old)
            setenv (name, old->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    const char* name;
    std::optional<juce::String> old;
};

juce::File freshFolder (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, "", false);
    folder.createDirectory();
    return folder;
}

constexpr uid_t otherAccount = 12345;

// A folder with this mode and owner (only root may give one away).
juce::File folderIn (const juce::File& parent, const char* name, mode_t mode, uid_t owner = ::geteuid())
{
    const auto folder = parent.getChildFile (name);
    folder.createDirectory();
    const auto path = folder.getFullPathName().toRawUTF8();
    EXPECT_EQ (::chown (path, owner, (gid_t) -1), 0) << path;
    EXPECT_EQ (::chmod (path, mode), 0) << path;
    return folder;
}

struct ScopedEffectiveUser
{
    explicit ScopedEffectiveUser (uid_t uid)
        : switched (::seteuid (uid) == 0)
    {
    }

    ~ScopedEffectiveUser()
    {
        if (switched)
            ::seteuid (0);
    }

    const bool switched;
};

// Runs /bin/sh -c script and gives back what it printed.
juce::String shellOutput (const juce::String& script)
{
    juce::ChildProcess shell;
    if (! shell.start (juce::StringArray { "/bin/sh", "-c", script }))
        return "<no shell>";
    return shell.readAllProcessOutput();
}

TEST (Updater, TheScriptIsFixedLines)
{
    const juce::File marker ("/Users/sam/Library/Caches/Tovrin/tovrin_update.done");
    const auto text = updater::scriptText ("https://tovrin.app/download/mac", "Developer ID Installer: Maker (AB12CD34EF)", marker);

    EXPECT_EQ (text,
               "#!/bin/sh\n"
               "set -ex\n"
               "D=\"$(/usr/bin/mktemp -d /tmp/tovrin_update.XXXXXX)\"\n"
               "trap '[ -z \"$D\" ] || { /usr/bin/hdiutil detach \"$D/vol\" >/dev/null 2>&1 || true; /bin/rm -rf \"$D\"; }' EXIT\n"
               "trap 'exit 1' HUP INT TERM\n"
               "/usr/bin/curl -fL -o \"$D/tovrin.dmg\" \"https://tovrin.app/download/mac\"\n"
               "/usr/bin/hdiutil attach \"$D/tovrin.dmg\" -nobrowse -mountpoint \"$D/vol\"\n"
               "S=\"$(/usr/sbin/pkgutil --check-signature \"$D/vol/tovrin-installer.pkg\")\""
               " && printf '%s\\n' \"$S\" | /usr/bin/grep -q \"^ *Status: signed by a developer certificate issued by Apple for distribution\\$\""
               " && printf '%s\\n' \"$S\" | /usr/bin/grep -q \"^ *1\\\\. Developer ID Installer: Maker (AB12CD34EF)\\$\""
               " || { /usr/bin/hdiutil detach \"$D/vol\" || true; exit 1; }\n"
               "/bin/cp \"$D/vol/tovrin-installer.pkg\" \"$D/tovrin-installer.pkg\"\n"
               "/usr/bin/hdiutil detach \"$D/vol\" || true\n"
               "/usr/bin/open -W \"$D/tovrin-installer.pkg\"\n"
               "/usr/bin/touch \"/Users/sam/Library/Caches/Tovrin/tovrin_update.done\"\n");

    EXPECT_EQ (updater::launchCommand (juce::File ("/tmp/a b/tovrin_update.sh"), juce::File ("/Users/sam/Library/Logs/tovrin-update.log")),
               "nohup /bin/sh \"/tmp/a b/tovrin_update.sh\" >\"/Users/sam/Library/Logs/tovrin-update.log\" 2>&1 &");

    // The built-in installer: the service's own origin over https, checked against one certificate.
    const auto standard = updater::Places::standard();
    EXPECT_EQ (standard.installerUrl, juce::String (tovrin::service::origin) + "/download/mac");
    EXPECT_TRUE (standard.installerUrl.startsWith ("https://"));
    EXPECT_TRUE (standard.installerCertificate.startsWith ("Developer ID Installer: "));
    EXPECT_GT (standard.installerCertificate.length(), juce::String ("Developer ID Installer: ").length());
}

// The signature line of the script, run here with stand-ins for the macOS tools: pkgutil prints a
// report and exits with a status; only a successful, Apple-issued report naming the maker's
// certificate as the signer lets the script go on.
TEST (Updater, TheSignatureCheckWantsSuccessAppleAndTheSignerItself)
{
    const juce::String certificate ("Developer ID Installer: Maker Inc. (AB12CD34EF)");
    const auto lines = juce::StringArray::fromLines (updater::scriptText ("https://x/download/mac", certificate, juce::File ("/x/done")));
    const auto checkLine = lines[7];
    ASSERT_TRUE (checkLine.startsWith ("S=\"$(/usr/sbin/pkgutil --check-signature")) << checkLine;

    const auto tools = freshFolder ("tovrin-tools");
    const auto pkgutil = tools.getChildFile ("pkgutil");
    const auto report = tools.getChildFile ("report.txt");
    pkgutil.replaceWithText ("#!/bin/sh\ncat \"" + report.getFullPathName() + "\"\nexit \"$(cat \"" + report.getFullPathName() + ".status\")\"\n", false, false, nullptr);
    pkgutil.setExecutePermission (true);

    const juce::String good = "Package \"tovrin-installer.pkg\":\n"
                              "   Status: signed by a developer certificate issued by Apple for distribution\n"
                              "   Notarization: trusted by the Apple notary service\n"
                              "   Certificate Chain:\n"
                              "    1. "
                              + certificate + "\n"
                                              "       Expires: 2030-01-01 00:00:00 +0000\n"
                                              "    2. Developer ID Certification Authority\n"
                                              "    3. Apple Root CA\n";
    const struct
    {
        const char* what;
        juce::String report;
        int status;
        bool passes;
    } cases[] = {
        { "the maker's signed package", good, 0, true },
        { "pkgutil failed", good, 1, false },
        { "not Apple-issued", good.replace ("issued by Apple for distribution", "trusted by the system"), 0, false },
        { "unsigned, the name in the text", "   Status: no signature\n    1. " + certificate + "\n", 0, false },
        { "the name only further down the chain", good.replace ("1. " + certificate, "1. Developer ID Installer: Other (ZZ)") + "    4. " + certificate + "\n", 0, false },
        { "the name with more after it", good.replace (certificate, certificate + " x"), 0, false },
        { "a look-alike name", good.replace ("(AB12CD34EF)", "(AB12CD34EFX)"), 0, false },
        { "any character where the name has a dot", good.replace ("Inc.", "Incx"), 0, false },
    };
    for (const auto& c : cases)
    {
        report.replaceWithText (c.report, false, false, nullptr);
        report.getSiblingFile ("report.txt.status").replaceWithText (juce::String (c.status), false, false, nullptr);
        const auto line = checkLine.replace ("/usr/sbin/pkgutil", pkgutil.getFullPathName()).replace ("/usr/bin/hdiutil", "/bin/true");
        const auto out = shellOutput ("D=/nowhere; " + line + " && echo went-on");
        EXPECT_EQ (out.contains ("went-on"), c.passes) << c.what << ": " << out;
    }
    tools.deleteRecursively();
}
TEST (Updater, QuotedPathsReachTheShellUnchanged)
{
    const char* texts[] = { "/Users/o'brien/x", "/h/$HOME/x", "/h/`touch pwned`/x", "/h/\"q\"/x", "/h/back\\slash/x",
                            "/h/$(id)/x", "/h/a b\tc/x", "/h/\xc3\xa9t\xc3\xa9/x", "" };
    for (const auto* raw : texts)
    {
        const auto text = juce::String::fromUTF8 (raw);
        EXPECT_EQ (shellOutput ("printf '%s' " + updater::doubleQuotedForShell (text)), text) << raw;
    }
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

struct RunRig
{
    RunRig (const juce::String& homeName)
    {
        home = freshFolder (homeName);
        places = { temp, home, server->origin() + "/download/mac", "Developer ID Installer: Maker (AB12CD34EF)" };
    }

    ~RunRig()
    {
        if (const auto work = workFolder(); work.getFullPathName().startsWith ("/tmp/tovrin_update."))
            work.deleteRecursively();
        temp.deleteRecursively();
        home.deleteRecursively();
    }

    // The script's own work folder, named in its trace.
    juce::File workFolder() const
    {
        const auto path = places.log().loadFileAsString().fromFirstOccurrenceOf ("D=", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    bool waitForTheScriptToStop()
    {
        // It stops at the download (the server answers 404, which curl -f fails on) or, where curl
        // is missing, at curl itself; either way curl's complaint ends the log.
        return testpump::pumpUntil ([this] { return places.log().loadFileAsString().contains ("curl:"); }, 10000);
    }

    std::unique_ptr<LocalHttpServer> server = std::make_unique<LocalHttpServer> ([] (const LocalHttpServer::Request&) { return LocalHttpServer::Response { 404, {}, {}, 0 }; });
    juce::File temp = freshFolder ("tovrin-temp");
    juce::File home;
    updater::Places places;
};

TEST (Updater, ARunEmptiesTheLogAndStopsBeforeTheMarker)
{
    RunRig rig ("tovrin-home");
    rig.places.doneMarker().replaceWithText ("from an earlier run");
    rig.places.log().getParentDirectory().createDirectory();
    rig.places.log().replaceWithText ("old log\n");

    EXPECT_EQ (updater::run (rig.places), updater::RunOutcome::started);
    EXPECT_FALSE (rig.places.doneMarker().exists()) << "the marker must go before the run starts";
    EXPECT_EQ (rig.places.script().loadFileAsString(), updater::scriptText (rig.places.installerUrl, rig.places.installerCertificate, rig.places.doneMarker()));

    ASSERT_TRUE (rig.waitForTheScriptToStop()) << rig.places.log().loadFileAsString();
    const auto log = rig.places.log().loadFileAsString();
    EXPECT_FALSE (log.contains ("old log"));
    EXPECT_TRUE (log.startsWith ("+ ")) << log;
    EXPECT_FALSE (log.contains ("hdiutil attach")) << "the script went on after the failed download";

    const auto work = rig.workFolder();
    EXPECT_TRUE (work.getFullPathName().startsWith ("/tmp/tovrin_update.")) << log;
    EXPECT_TRUE (testpump::pumpUntil ([&] { return ! work.exists(); }, 5000)) << "the failed run left its work folder";
    EXPECT_FALSE (rig.places.doneMarker().exists());
}

TEST (Updater, AHomeFolderWithShellCharactersChangesNothing)
{
    RunRig rig ("tovrin-home \"$(touch pwned)\" `touch pwned` it's");
    updater::run (rig.places);

    ASSERT_TRUE (rig.waitForTheScriptToStop()) << "no log at " << rig.places.log().getFullPathName();
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (rig.home.getChildFile ("pwned").exists());
}

TEST (Updater, OneRunAtATimeAndItsWorkFolderGoesWhenItEnds)
{
    RunRig rig ("tovrin-home");
    rig.server = std::make_unique<LocalHttpServer> (LocalHttpServer::Reply::silent);
    rig.places.installerUrl = rig.server->origin() + "/download/mac";

    ASSERT_EQ (updater::run (rig.places), updater::RunOutcome::started);
    ASSERT_TRUE (testpump::pumpUntil ([&] { return rig.server->numRequests() == 1; }, 10000));
    const auto work = rig.workFolder();
    ASSERT_TRUE (work.isDirectory());

    // The download hangs; every call meanwhile leaves the run alone and starts nothing.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (updater::run (rig.places), updater::RunOutcome::alreadyRunning);
    testpump::pumpFor (300);
    EXPECT_EQ (rig.server->numRequests(), 1);
    EXPECT_EQ (rig.workFolder(), work) << "a later call emptied the run's log";

    // The server goes, the download fails, the run ends: its folder goes with it and the next
    // call starts a run again.
    rig.server.reset();
    EXPECT_TRUE (testpump::pumpUntil ([&] { return ! work.exists(); }, 10000));
    EXPECT_TRUE (testpump::pumpUntil ([&] { return updater::run (rig.places) != updater::RunOutcome::alreadyRunning; }, 5000));
    ASSERT_TRUE (rig.waitForTheScriptToStop());
}

// Another account's files: a folder of theirs, or a link, in the update folder's place.
TEST (Updater, AFolderThatIsNotTheUsersOwnIsRefused)
{
    RunRig rig ("tovrin-home");

    // Another account's folder can only be made as root; the link is refused either way.
    const auto theirs = rig.temp.getChildFile ("theirs");
    ASSERT_TRUE (theirs.createDirectory());
    const auto asRoot = ::geteuid() == 0;
    if (asRoot)
    {
        ASSERT_EQ (::chown (theirs.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    }
    ::chmod (theirs.getFullPathName().toRawUTF8(), 0777);
    theirs.getChildFile ("tovrin_update.done").replaceWithText ("");

    const auto link = rig.temp.getChildFile ("link");
    ASSERT_EQ (::symlink (theirs.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    std::vector<juce::File> refused { link };
    if (asRoot)
        refused.push_back (theirs);

    for (const auto& folder : refused)
    {
        auto places = rig.places;
        places.tempFolder = folder;
        EXPECT_EQ (updater::run (places), updater::RunOutcome::refused) << folder.getFullPathName();
        EXPECT_FALSE (places.script().exists()) << folder.getFullPathName();
        EXPECT_FALSE (updater::isDone (places)) << "a marker in someone else's folder counted";
    }
    testpump::pumpFor (200);
    EXPECT_FALSE (rig.places.log().exists()) << "a refused run started anyway";

    // An own folder that others may write to is narrowed before anything goes in.
    const auto loose = rig.temp.getChildFile ("loose");
    ASSERT_TRUE (loose.createDirectory());
    ::chmod (loose.getFullPathName().toRawUTF8(), 0777);
    EXPECT_TRUE (updater::makeOwnFolder (loose));
    struct stat info
    {
    };
    ASSERT_EQ (::stat (loose.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

// Every folder on the way to the update folder counts, not only the last: an account that may
// write to one of them, or owns one, can swap what lies below it between the check and the run.
// Root's folders are fine, and a sticky one of root's (such as /tmp) only right before a folder of
// the user's own.
TEST (Updater, EveryFolderOnTheWayIsTheUsersOrRootsAndClosedToOthers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make folders of another account";

    const auto base = freshFolder ("tovrin-layout");
    ::chmod (base.getFullPathName().toRawUTF8(), 0755);
    struct stat temp
    {
    };
    ASSERT_EQ (::stat (base.getParentDirectory().getFullPathName().toRawUTF8(), &temp), 0);
    if (temp.st_uid != 0 || (temp.st_mode & 01777) != 01777)
        GTEST_SKIP() << "the layouts sit in the shared temporary folder, sticky and root's, as /tmp is";
    const auto plain = folderIn (base, "plain", 0755);
    const auto sticky = folderIn (base, "tmp", 01777);
    const auto linked = base.getChildFile ("linked");
    ASSERT_EQ (::symlink (plain.getFullPathName().toRawUTF8(), linked.getFullPathName().toRawUTF8()), 0);

    struct Layout
    {
        const char* what;
        juce::File parent;
        bool accepted;
    };
    auto check = [] (const std::vector<Layout>& layouts) {
        for (const auto& layout : layouts)
        {
            const auto folder = layout.parent.getChildFile ("tovrin-update");
            EXPECT_EQ (updater::makeOwnFolder (folder), layout.accepted) << layout.what;
            EXPECT_EQ (updater::isOwnFolder (folder), layout.accepted) << layout.what;
        }
    };

    check ({
        { "root's folders, closed to others", plain, true },
        { "missing folders on the way are made", base.getChildFile ("new/deeper"), true },
        { "a group-writable folder on the way", folderIn (folderIn (base, "group", 0775), "cache", 0700), false },
        { "a folder on the way that others may write", folderIn (folderIn (base, "others", 0757), "cache", 0700), false },
        { "a folder on the way of another account", folderIn (folderIn (base, "theirs", 0755, otherAccount), "cache", 0700), false },
        { "a link on the way", linked, false },
        { "a sticky folder of root's, then the user's own", folderIn (sticky, "user-cache", 0700), true },
        { "a sticky folder of root's, then another account's", folderIn (sticky, "their-cache", 0755, otherAccount), false },
        { "a sticky folder of another account's, then the user's own", folderIn (folderIn (base, "their-tmp", 01777, otherAccount), "user-cache", 0700), false },
        { "a folder open to all but not sticky, then the user's own", folderIn (folderIn (base, "open", 0777), "user-cache", 0700), false },
    });

    // The same for an ordinary account, where a folder of root's is not the user's own (so the
    // folders below /tmp start with one of the user's).
    const auto userBase = folderIn (base.getParentDirectory(), (base.getFileName() + "-user").toRawUTF8(), 0755, otherAccount);
    const auto userSticky = folderIn (userBase, "tmp", 01777, 0);
    const std::vector<Layout> asUser {
        { "a sticky folder of root's, then the user's own", userBase, true },
        { "a folder of root's, then the user's own", folderIn (folderIn (userBase, "roots", 0755, 0), "cache", 0700, otherAccount), true },
        { "a sticky folder of root's, then again the user's own", folderIn (userSticky, "cache", 0700, otherAccount), true },
        { "a sticky folder of root's, then root's", folderIn (folderIn (userSticky, "roots", 0755, 0), "cache", 0700, otherAccount), false },
        { "the shared temporary folder, then root's, then the user's own", folderIn (base, "user-cache", 0700, otherAccount), false },
        { "a folder of root's that others may write, then the user's own", folderIn (folderIn (userBase, "open", 0777, 0), "cache", 0700, otherAccount), false },
    };
    {
        ScopedEffectiveUser user (otherAccount);
        ASSERT_TRUE (user.switched);
        check (asUser);
    }
    base.deleteRecursively();
    userBase.deleteRecursively();
}

// A cache folder that another account could swap: the run answers a failure and writes nothing,
// and a marker there is no update.
TEST (Updater, ACacheFolderOthersCouldSwapRefusesTheRunAndItsMarker)
{
    const auto shared = freshFolder ("tovrin-shared");
    ::chmod (shared.getFullPathName().toRawUTF8(), 0777);
    const auto cache = folderIn (shared, "user-cache", 0700);
    const auto folder = folderIn (cache, "tovrin-update", 0700);
    folder.getChildFile ("tovrin_update.done").replaceWithText ("");
    ScopedEnvironment xdgCache ("XDG_CACHE_HOME", cache.getFullPathName());

    BridgeRig rig;
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUpdateDone")), "{\"done\": false}");
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinRunUpdater")), "{\"ok\": false, \"error\": \"could not prepare the update\"}");
    EXPECT_FALSE (folder.getChildFile ("tovrin_update.sh").exists());
    shared.deleteRecursively();
}

// A host that closed its standard input gets descriptor 0 for the next file it opens; the run's
// lock must still be the started shell's for as long as it lives.
TEST (Updater, OneRunAtATimeWhenTheHostClosedItsStandardInput)
{
    RunRig rig ("tovrin-home");
    rig.server = std::make_unique<LocalHttpServer> (LocalHttpServer::Reply::silent);
    rig.places.installerUrl = rig.server->origin() + "/download/mac";

    const int savedInput = ::dup (STDIN_FILENO);
    ASSERT_GE (savedInput, 0);
    ::close (STDIN_FILENO);
    const auto first = updater::run (rig.places);
    ::dup2 (savedInput, STDIN_FILENO);
    ::close (savedInput);

    ASSERT_EQ (first, updater::RunOutcome::started);
    ASSERT_TRUE (testpump::pumpUntil ([&] { return rig.server->numRequests() == 1; }, 10000));
    EXPECT_EQ (updater::run (rig.places), updater::RunOutcome::alreadyRunning);
    testpump::pumpFor (300);
    EXPECT_EQ (rig.server->numRequests(), 1) << "a second run started beside the first";

    const auto work = rig.workFolder();
    rig.server.reset();
    EXPECT_TRUE (testpump::pumpUntil ([&] { return ! work.exists(); }, 10000));
}

// What another account can leave in the shared temporary folder changes nothing: the planted
// script never runs and the planted marker is not an update.
TEST (Updater, APlantedScriptAndMarkerInTheSharedFolderChangeNothing)
{
    const auto shared = freshFolder ("tovrin-shared-tmp");
    const auto cache = freshFolder ("tovrin-cache");
    ScopedEnvironment tmpdir ("TMPDIR", shared.getFullPathName());
    ScopedEnvironment xdgCache ("XDG_CACHE_HOME", cache.getFullPathName());

    const auto pwned = shared.getChildFile ("pwned");
    const auto planted = shared.getChildFile ("tovrin_update.sh");
    planted.replaceWithText ("touch \"" + pwned.getFullPathName() + "\"\n", false, false, nullptr);
    ::chmod (planted.getFullPathName().toRawUTF8(), 0444);
    shared.getChildFile ("tovrin_update.done").replaceWithText ("");

    BridgeRig bridge;
    EXPECT_EQ (BridgeRig::json (bridge.call ("tovrinUpdateDone")), "{\"done\": false}");

    RunRig rig ("tovrin-home");
    rig.places.tempFolder = updater::Places::standard().tempFolder;
    EXPECT_EQ (rig.places.tempFolder, cache.getChildFile ("tovrin-update"));
    EXPECT_EQ (updater::run (rig.places), updater::RunOutcome::started);
    ASSERT_TRUE (rig.waitForTheScriptToStop());
    testpump::pumpFor (200);
    EXPECT_FALSE (pwned.exists()) << "the planted script ran";
    EXPECT_TRUE (updater::isOwnFolder (rig.places.tempFolder));

    shared.deleteRecursively();
    cache.deleteRecursively();
}

TEST (Updater, TheBridgeAnswersARefusalAsAFailure)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder owned by another account";
    const auto cache = freshFolder ("tovrin-cache");
    ScopedEnvironment xdgCache ("XDG_CACHE_HOME", cache.getFullPathName());
    const auto folder = cache.getChildFile ("tovrin-update");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), 65534, 65534), 0);

    BridgeRig rig;
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinRunUpdater")), "{\"ok\": false, \"error\": \"could not prepare the update\"}");
    cache.deleteRecursively();
}

TEST (Updater, DoneOnlyWhenTheMarkerIsAFile)
{
    const auto cache = freshFolder ("tovrin-cache");
    ScopedEnvironment xdgCache ("XDG_CACHE_HOME", cache.getFullPathName());
    const auto temp = cache.getChildFile ("tovrin-update");
    ASSERT_TRUE (updater::makeOwnFolder (temp));
    BridgeRig rig;
    const auto marker = temp.getChildFile ("tovrin_update.done");
    EXPECT_EQ (updater::Places::standard().doneMarker(), marker);

    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUpdateDone")), "{\"done\": false}");
    marker.createDirectory();
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUpdateDone", { 1, "x" })), "{\"done\": false}");
    marker.deleteRecursively();
    marker.replaceWithText ("");
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUpdateDone")), "{\"done\": true}");

    cache.deleteRecursively();
}
} // namespace
