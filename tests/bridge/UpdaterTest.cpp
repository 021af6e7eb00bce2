// Guards the self-updater: the script's exact ten lines (line feeds only, the installer check pinned
// to the maker's certificate), paths that reach the shell exactly as they are whatever they hold,
// and a real run here, where the macOS tools are missing: the log is emptied and written, the
// script stops at its first failure and the done-marker never appears. The marker counts only as
// a file. Every folder a run touches is a temporary one.
#include "helpers/BridgeRig.h"
#include "helpers/LocalHttpServer.h"

#include "core/ServiceAddresses.h"
#include "editor/Updater.h"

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

// Runs /bin/sh -c script and gives back what it printed.
juce::String shellOutput (const juce::String& script)
{
    juce::ChildProcess shell;
    if (! shell.start (juce::StringArray { "/bin/sh", "-c", script }))
        return "<no shell>";
    return shell.readAllProcessOutput();
}

TEST (Updater, TheScriptIsTenFixedLines)
{
    const juce::File marker ("/Users/sam/Library/Caches/Tovrin/tovrin_update.done");
    const auto text = updater::scriptText ("https://tovrin.app/download/mac", "Developer ID Installer: Maker (AB12CD34EF)", marker);

    EXPECT_EQ (text,
               "#!/bin/sh\n"
               "set -ex\n"
               "D=\"$(/usr/bin/mktemp -d /tmp/tovrin_update.XXXXXX)\"\n"
               "/usr/bin/curl -fL -o \"$D/tovrin.dmg\" \"https://tovrin.app/download/mac\"\n"
               "/usr/bin/hdiutil attach \"$D/tovrin.dmg\" -nobrowse -mountpoint \"$D/vol\"\n"
               "/usr/sbin/pkgutil --check-signature \"$D/vol/tovrin-installer.pkg\" | /usr/bin/grep -q "
               "\"Developer ID Installer: Maker (AB12CD34EF)\" || { /usr/bin/hdiutil detach \"$D/vol\" || true; exit 1; }\n"
               "/bin/cp \"$D/vol/tovrin-installer.pkg\" \"$D/tovrin-installer.pkg\"\n"
               "/usr/bin/hdiutil detach \"$D/vol\" || true\n"
               "/usr/bin/open \"$D/tovrin-installer.pkg\"\n"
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
        places = { temp, home, server.origin() + "/download/mac", "Developer ID Installer: Maker (AB12CD34EF)" };
    }

    ~RunRig()
    {
        // The script's own work folder, named in its trace.
        const auto work = places.log().loadFileAsString().fromFirstOccurrenceOf ("D=", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
        if (work.startsWith ("/tmp/tovrin_update."))
            juce::File (work).deleteRecursively();
        temp.deleteRecursively();
        home.deleteRecursively();
    }

    bool waitForTheScriptToStop()
    {
        // It stops at the download (the server answers 404, which curl -f fails on) or, where curl
        // is missing, at curl itself; either way curl's complaint ends the log.
        return testpump::pumpUntil ([this] { return places.log().loadFileAsString().contains ("curl:"); }, 10000);
    }

    LocalHttpServer server { [] (const LocalHttpServer::Request&) { return LocalHttpServer::Response { 404, {}, {}, 0 }; } };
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

    updater::run (rig.places);
    EXPECT_FALSE (rig.places.doneMarker().exists()) << "the marker must go before the run starts";
    EXPECT_EQ (rig.places.script().loadFileAsString(), updater::scriptText (rig.places.installerUrl, rig.places.installerCertificate, rig.places.doneMarker()));

    ASSERT_TRUE (rig.waitForTheScriptToStop()) << rig.places.log().loadFileAsString();
    const auto log = rig.places.log().loadFileAsString();
    EXPECT_FALSE (log.contains ("old log"));
    EXPECT_TRUE (log.startsWith ("+ ")) << log;
    EXPECT_FALSE (log.contains ("hdiutil")) << "the script went on after the failed download";

    testpump::pumpFor (200);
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

TEST (Updater, DoneOnlyWhenTheMarkerIsAFile)
{
    const auto temp = freshFolder ("tovrin-temp");
    ScopedEnvironment tmpdir ("TMPDIR", temp.getFullPathName());
    BridgeRig rig;
    const auto marker = temp.getChildFile ("tovrin_update.done");
    EXPECT_EQ (updater::Places::standard().doneMarker(), marker);

    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUpdateDone")), "{\"done\": false}");
    marker.createDirectory();
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUpdateDone", { 1, "x" })), "{\"done\": false}");
    marker.deleteRecursively();
    marker.replaceWithText ("");
    EXPECT_EQ (BridgeRig::json (rig.call ("tovrinUpdateDone")), "{\"done\": true}");

    temp.deleteRecursively();
}
} // namespace
