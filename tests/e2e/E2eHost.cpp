// A small DAW stand-in for the end-to-end tests: it loads the built plug-in bundle through JUCE's
// hosting code, prepares it, feeds it a test signal at real-time pace on its own thread, and opens
// the plug-in's editor in a real top-level window. A driver steers it with one command per line on
// stdin; every command gets exactly one answer line on stdout, starting with "@e2e ok" or
// "@e2e error" (the prefix keeps answers apart from anything the plug-in prints).
//
// Commands: info | signal silence | signal sine <hz> <dBFS> | note <n> [velocity] | bypass on|off |
// audio on|off | open-editor | keys | close-editor | bounds | move-window <x> <y> | resize-editor <w> <h> |
// hide-window | show-window | save-state |
// restore-state | destroy-plugin | load-plugin | attach-view <w> <h> | resize-view <w> <h> | detach-view |
// stall <ms> <command> | quit. With --audio off the plug-in is prepared but gets no block until "audio on".
#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <optional>

namespace
{
void answer (const juce::String& line)
{
    std::cout << "@e2e " << line << std::endl;
}

/** Calls processBlock at the pace of the chosen rate and block size, as an audio device would.

    Thread model: run() is the audio thread; it takes the plug-in's callback lock around each
    block, as JUCE's own player does. The message thread changes the signal through atomics and
    queues note-ons through a single-producer single-consumer FIFO, so the audio thread never
    waits on it.
*/
class BlockPump : private juce::Thread
{
public:
    BlockPump (juce::AudioPluginInstance& p, double rateToUse, int blockToUse)
        : juce::Thread ("e2e audio"),
          plugin (p),
          rate (rateToUse),
          block (blockToUse)
    {
    }

    ~BlockPump() override { stop(); }

    void start() { startThread (juce::Thread::Priority::highest); }
    void stop() { stopThread (2000); }
    bool isRunning() const { return isThreadRunning(); }

    void setSilence() { sineGain.store (0.0f); }

    void setSine (float hz, float dbfs)
    {
        sineHz.store (hz);
        sineGain.store (juce::Decibels::decibelsToGain (dbfs, -200.0f));
    }

    /** Message thread only (the FIFO's one writer). */
    bool queueNote (int note, int velocity)
    {
        const auto scope = notes.write (1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
            return false;
        const auto slot = scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2;
        pendingNotes[(size_t) slot] = { note, velocity };
        return true;
    }

    juce::int64 getBlocksProcessed() const noexcept { return blocksProcessed.load(); }

private:
    void run() override
    {
        const auto channels = juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        midi.ensureSize (512);
        double phase = 0.0;
        const auto periodMs = 1000.0 * block / rate;
        auto due = juce::Time::getMillisecondCounterHiRes();

        while (! threadShouldExit())
        {
            const auto gain = sineGain.load();
            const auto step = juce::MathConstants<double>::twoPi * sineHz.load() / rate;
            for (int i = 0; i < block; ++i)
            {
                const auto s = gain * (float) std::sin (phase);
                phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
                for (int ch = 0; ch < channels; ++ch)
                    buffer.setSample (ch, i, s);
            }

            midi.clear();
            const auto scope = notes.read (notes.getNumReady());
            for (int i = 0; i < scope.blockSize1; ++i)
                addNoteOn (midi, pendingNotes[(size_t) (scope.startIndex1 + i)]);
            for (int i = 0; i < scope.blockSize2; ++i)
                addNoteOn (midi, pendingNotes[(size_t) (scope.startIndex2 + i)]);

            {
                const juce::ScopedLock lock (plugin.getCallbackLock());
                plugin.processBlock (buffer, midi);
            }
            blocksProcessed.fetch_add (1);

            due += periodMs;
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (now - due > 1000.0) // fell far behind (a stalled machine): resume the pace from now
                due = now;
            if (due > now)
                wait ((int) std::ceil (due - now));
        }
    }

    static void addNoteOn (juce::MidiBuffer& midi, std::pair<int, int> note)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, note.first, (juce::uint8) note.second), 0);
    }

    juce::AudioPluginInstance& plugin;
    const double rate;
    const int block;
    std::atomic<float> sineHz { 440.0f }, sineGain { 0.0f };
    std::atomic<juce::int64> blocksProcessed { 0 };
    juce::AbstractFifo notes { 64 };
    std::array<std::pair<int, int>, 64> pendingNotes {};
};

/** A plain top-level window holding the plug-in's editor; it counts the key presses that reach
    the host through it (none should while the page has the focus). Message thread only. */
class EditorWindow : public juce::DocumentWindow,
                     private juce::KeyListener
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow ("Tovrin", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (editor, true);
        setResizable (editor->isResizable(), false);
        setTopLeftPosition (20, 20);
        addKeyListener (this);
        setVisible (true);
    }

    ~EditorWindow() override { removeKeyListener (this); }

    void closeButtonPressed() override {}

    int keysSeen = 0;

private:
    bool keyPressed (const juce::KeyPress&, juce::Component*) override
    {
        ++keysSeen;
        return false;
    }
};

/** The plug-in's VST3 view embedded the way most DAWs do it, without JUCE's host-side window: the
    host makes a window of its own, attaches the view into it and then gives the view the sizes it
    chose itself, without asking the view's limits first (JUCE's own host window always asks, so it
    never sends a size below the editor's minimum). Some DAWs attach at 1 × 1 and size up later.

    It asks the bundle's factory for a second edit controller, connected to the hosted component,
    so the view drives the same processor as the rest of this host. The frame serves the view's
    run loop from this host's message loop and follows its resize requests. Message thread only.
*/
class EmbeddedView final : public Steinberg::IPlugFrame,
                           public Steinberg::Linux::IRunLoop
{
public:
    ~EmbeddedView()
    {
        if (view != nullptr)
        {
            view->removed();
            view->setFrame (nullptr);
            view->release();
        }
        if (controller != nullptr)
        {
            if (controllerPoint != nullptr && componentPoint != nullptr)
                controllerPoint->disconnect (componentPoint);
            controller->terminate();
        }
        for (auto* p : { (Steinberg::FUnknown*) controllerPoint, (Steinberg::FUnknown*) componentPoint,
                         (Steinberg::FUnknown*) controller })
            if (p != nullptr)
                p->release();
        for (const auto& entry : fdHandlers)
            juce::LinuxEventLoop::unregisterFdCallback (entry.first);
    }

    /** Attaches the view of the plug-in in `bundle` into a new w × h window; answers an error text or {}. */
    juce::String attach (juce::AudioPluginInstance& plugin, const juce::File& bundle, int w, int h)
    {
        struct ComponentFinder final : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } finder;
        plugin.getExtensions (finder);
        if (finder.component == nullptr)
            return "not a VST3 plug-in";

        const auto binaries = bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
        void* module = binaries.isEmpty() ? nullptr : dlopen (binaries[0].getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
        using GetFactory = Steinberg::IPluginFactory* (*) ();
        auto getFactory = module != nullptr ? (GetFactory) dlsym (module, "GetPluginFactory") : nullptr;
        auto* factory = getFactory != nullptr ? getFactory() : nullptr;
        if (factory == nullptr)
            return "no factory in the loaded bundle";

        Steinberg::TUID controllerId {};
        const auto made = finder.component->getControllerClassId (controllerId) == Steinberg::kResultTrue
                          && factory->createInstance (controllerId, Steinberg::Vst::IEditController::iid, (void**) &controller) == Steinberg::kResultOk;
        factory->release();
        dlclose (module);
        if (! made || controller == nullptr)
            return "no edit controller";

        controller->initialize (static_cast<Steinberg::IPlugFrame*> (this));
        finder.component->queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &componentPoint);
        controller->queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &controllerPoint);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return "no connection points";
        controllerPoint->connect (componentPoint);

        view = controller->createView (Steinberg::Vst::ViewType::kEditor);
        if (view == nullptr)
            return "the controller made no view";
        Steinberg::ViewRect natural;
        view->getSize (&natural);
        naturalSize = { natural.getWidth(), natural.getHeight() };

        window.setOpaque (true);
        window.setSize (w, h);
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
        window.setTopLeftPosition (20, 20);
        window.setVisible (true);
        auto* peer = window.getPeer();
        if (peer == nullptr)
            return "no window";

        view->setFrame (this);
        if (view->attached (peer->getNativeHandle(), Steinberg::kPlatformTypeX11EmbedWindowID) != Steinberg::kResultOk)
            return "the view refused the window";

        // The host's own size, given as it stands.
        Steinberg::ViewRect rect (0, 0, w, h);
        view->onSize (&rect);
        return {};
    }

    /** The host gives the view a new size, as when the user drags the window: limits first. */
    void resize (int w, int h)
    {
        Steinberg::ViewRect rect (0, 0, w, h);
        view->checkSizeConstraint (&rect);
        window.setSize (rect.getWidth(), rect.getHeight());
        view->onSize (&rect);
    }

    juce::Point<int> getNaturalSize() const { return naturalSize; }
    void* getNativeWindow() const { return window.getPeer() != nullptr ? window.getPeer()->getNativeHandle() : nullptr; }

    //==============================================================================
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        {
            *obj = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    // The host owns the frame for as long as the view lives.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* v, Steinberg::ViewRect* newSize) override
    {
        if (v != view || newSize == nullptr)
            return Steinberg::kInvalidArgument;
        window.setSize (newSize->getWidth(), newSize->getHeight());
        view->onSize (newSize);
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return Steinberg::kInvalidArgument;
        auto& handlers = fdHandlers[fd];
        if (handlers.empty())
            juce::LinuxEventLoop::registerFdCallback (fd, [this] (int ready) {
                                                          for (auto* h : std::vector<Steinberg::Linux::IEventHandler*> (fdHandlers[ready]))
                                                              h->onFDIsSet (ready); });
        handlers.push_back (handler);
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override
    {
        for (auto it = fdHandlers.begin(); it != fdHandlers.end();)
        {
            auto& handlers = it->second;
            handlers.erase (std::remove (handlers.begin(), handlers.end(), handler), handlers.end());
            if (handlers.empty())
            {
                juce::LinuxEventLoop::unregisterFdCallback (it->first);
                it = fdHandlers.erase (it);
            }
            else
            {
                ++it;
            }
        }
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler, Steinberg::Linux::TimerInterval ms) override
    {
        if (handler == nullptr || ms == 0)
            return Steinberg::kInvalidArgument;
        timers.push_back (std::make_unique<juce::TimedCallback> ([handler] { handler->onTimer(); }));
        timers.back()->startTimer ((int) ms);
        timerHandlers.push_back (handler);
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override
    {
        for (size_t i = timerHandlers.size(); i-- > 0;)
        {
            if (timerHandlers[i] == handler)
            {
                timers.erase (timers.begin() + (std::ptrdiff_t) i);
                timerHandlers.erase (timerHandlers.begin() + (std::ptrdiff_t) i);
            }
        }
        return Steinberg::kResultTrue;
    }

private:
    juce::Component window { "Tovrin (embedded)" };
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    Steinberg::IPlugView* view = nullptr;
    juce::Point<int> naturalSize;
    std::map<int, std::vector<Steinberg::Linux::IEventHandler*>> fdHandlers;
    std::vector<std::unique_ptr<juce::TimedCallback>> timers;
    std::vector<Steinberg::Linux::ITimerHandler*> timerHandlers;
};

/** Reads stdin lines on its own thread and hands each one to the message thread. */
class CommandReader : private juce::Thread
{
public:
    explicit CommandReader (std::function<void (juce::String)> handlerToUse)
        : juce::Thread ("e2e stdin"),
          handler (std::move (handlerToUse))
    {
        startThread();
    }

    ~CommandReader() override { stopThread (1000); }

private:
    void run() override
    {
        std::string pending;
        char chunk[512];
        while (! threadShouldExit())
        {
            pollfd fd { STDIN_FILENO, POLLIN, 0 };
            if (poll (&fd, 1, 100) <= 0)
                continue;
            const auto n = read (STDIN_FILENO, chunk, sizeof (chunk));
            if (n <= 0)
            {
                post ("quit"); // the driver went away: never linger
                return;
            }
            pending.append (chunk, (size_t) n);
            for (auto eol = pending.find ('\n'); eol != std::string::npos; eol = pending.find ('\n'))
            {
                post (juce::String::fromUTF8 (pending.data(), (int) eol).trim());
                pending.erase (0, eol + 1);
            }
        }
    }

    void post (juce::String line)
    {
        juce::MessageManager::callAsync ([h = handler, line] { h (line); });
    }

    std::function<void (juce::String)> handler;
};

struct Options
{
    juce::String pluginPath, formatName { "VST3" };
    double rate = 48000.0;
    int block = 256;
    bool audio = true;
};

/** Owns the hosted plug-in, its audio pump and its editor window. Message thread only. */
class E2eHost
{
public:
    explicit E2eHost (const Options& o)
        : options (o)
    {
        manager.addDefaultFormats();
    }

    ~E2eHost() { destroyPlugin(); }

    juce::String load()
    {
        juce::AudioPluginFormat* format = nullptr;
        for (auto* f : manager.getFormats())
            if (f->getName() == options.formatName)
                format = f;
        if (format == nullptr)
            return "no " + options.formatName + " format in this host";

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, options.pluginPath);
        if (found.isEmpty())
            return "no plug-in in " + options.pluginPath;

        juce::String error;
        plugin = manager.createPluginInstance (*found.getFirst(), options.rate, options.block, error);
        if (plugin == nullptr)
            return error.isNotEmpty() ? error : "could not create the instance";

        plugin->enableAllBuses();
        plugin->setPlayConfigDetails (2, 2, options.rate, options.block);
        plugin->prepareToPlay (options.rate, options.block);
        pump = std::make_unique<BlockPump> (*plugin, options.rate, options.block);
        applySignal();
        if (audioOn)
            pump->start();
        return {};
    }

    juce::String describe() const
    {
        return "plugin=" + plugin->getName() + " rate=" + juce::String (options.rate) + " block=" + juce::String (options.block)
               + " pid=" + juce::String ((int) getpid());
    }

    /** Answers one command; returns false once the host should quit. */
    bool handle (const juce::String& line)
    {
        const auto words = juce::StringArray::fromTokens (line, " ", "");
        const auto cmd = words[0];

        if (cmd == "quit")
        {
            answer ("ok quit");
            return false;
        }
        if (cmd.isEmpty())
            return true;
        // A DAW whose GUI thread is busy (a heavy redraw, another plug-in) when the user acts: the
        // command runs after <ms> in the same turn, so nothing the X server sent meanwhile has
        // been read when it does. The answer is the command's own.
        if (cmd == "stall")
        {
            juce::Thread::sleep (juce::jlimit (0, 10000, words[1].getIntValue()));
            return handle (words.joinIntoString (" ", 2));
        }
        if (cmd == "load-plugin")
        {
            // A fresh instance, as a DAW inserts the plug-in again: new processor, new analyzer.
            const auto error = plugin != nullptr ? juce::String ("already loaded") : load();
            answer (error.isEmpty() ? "ok load-plugin " + describe() : "error load-plugin: " + error);
            return true;
        }
        if (plugin == nullptr)
        {
            answer ("error " + cmd + ": no plug-in");
            return true;
        }

        const auto result = run (cmd, words);
        answer (result.startsWith ("!") ? "error " + cmd + ": " + result.substring (1) : "ok " + (cmd + " " + result).trim());
        return true;
    }

private:
    // "!" + reason for a failure, else the answer's details (possibly empty).
    juce::String run (const juce::String& cmd, const juce::StringArray& words)
    {
        if (cmd == "info")
            return describe() + " blocks=" + juce::String (pump->getBlocksProcessed()) + " editor=" + (window != nullptr ? "1" : "0");

        if (cmd == "signal")
        {
            // Kept by the host, so a plug-in loaded later starts with the same signal.
            if (words[1] == "silence")
            {
                sineDbfs.reset();
            }
            else if (words[1] == "sine" && words.size() == 4)
            {
                sineHz = words[2].getFloatValue();
                sineDbfs = words[3].getFloatValue();
            }
            else
            {
                return "!expected: signal silence | signal sine <hz> <dBFS>";
            }
            applySignal();
            return {};
        }

        if (cmd == "audio")
        {
            if (words[1] != "on" && words[1] != "off")
                return "!expected: audio on|off";
            audioOn = words[1] == "on";
            if (audioOn && ! pump->isRunning())
                pump->start();
            if (! audioOn)
                pump->stop();
            return "blocks=" + juce::String (pump->getBlocksProcessed());
        }

        if (cmd == "note")
        {
            const auto note = words[1].getIntValue();
            const auto velocity = words.size() > 2 ? words[2].getIntValue() : 100;
            if (words[1].isEmpty() || ! juce::isPositiveAndBelow (note, 128) || ! juce::isPositiveAndBelow (velocity, 128))
                return "!expected: note <0-127> [velocity 1-127]";
            return pump->queueNote (note, velocity) ? juce::String() : "!note queue full";
        }

        if (cmd == "bypass")
        {
            auto* param = plugin->getBypassParameter();
            if (param == nullptr)
                return "!the plug-in has no bypass parameter";
            if (words[1] != "on" && words[1] != "off")
                return "!expected: bypass on|off";
            // A host's bypass button: one gesture, one value.
            param->beginChangeGesture();
            param->setValueNotifyingHost (words[1] == "on" ? 1.0f : 0.0f);
            param->endChangeGesture();
            return "value=" + juce::String (param->getValue());
        }

        if (cmd == "open-editor")
        {
            if (window != nullptr || embedded != nullptr)
                return "!already open";
            auto* editor = plugin->createEditorIfNeeded();
            if (editor == nullptr)
                return "!the plug-in made no editor";
            window = std::make_unique<EditorWindow> (editor);
            auto* peer = window->getPeer();
            return "width=" + juce::String (editor->getWidth()) + " height=" + juce::String (editor->getHeight())
                   + " window=0x" + juce::String::toHexString ((juce::pointer_sized_int) (peer != nullptr ? peer->getNativeHandle() : nullptr));
        }

        if (cmd == "keys")
        {
            if (window == nullptr)
                return "!not open";
            return "count=" + juce::String (window->keysSeen);
        }

        if (cmd == "close-editor")
        {
            if (window == nullptr)
                return "!not open";
            window = nullptr;
            return {};
        }

        // The plug-in's view as the host sees it: its size, the resize limits the plug-in answers
        // when asked to fit (as a host asks while the user drags a corner), the host's window, and
        // the primary display's areas (x,y,w,h each).
        if (cmd == "bounds")
        {
            auto* editor = plugin->getActiveEditor();
            auto* peer = window != nullptr ? window->getPeer() : nullptr;
            if (editor == nullptr || peer == nullptr)
                return "!no editor on screen";
            auto* constrainer = editor->getConstrainer();
            const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
            if (constrainer == nullptr || display == nullptr)
                return "!no resize constraint or no display";
            const auto fitted = [&] (int w, int h) {
                juce::Rectangle<int> r (0, 0, w, h);
                constrainer->checkBounds (r, editor->getBounds(), {}, false, false, false, false);
                return r;
            };
            const auto smallest = fitted (1, 1), largest = fitted (100000, 100000);
            const auto rect = [] (juce::Rectangle<int> r) { return juce::String (r.getX()) + "," + juce::String (r.getY()) + "," + juce::String (r.getWidth()) + "," + juce::String (r.getHeight()); };
            return "editor=" + juce::String (editor->getWidth()) + "," + juce::String (editor->getHeight())
                   + " window=" + rect (peer->getBounds())
                   + " limits=" + juce::String (smallest.getWidth()) + "," + juce::String (smallest.getHeight()) + ","
                   + juce::String (largest.getWidth()) + "," + juce::String (largest.getHeight())
                   + " user=" + rect (display->userArea) + " total=" + rect (display->totalArea);
        }

        // The user dragging the window somewhere else.
        if (cmd == "move-window")
        {
            if (window == nullptr)
                return "!not open";
            if (words.size() != 3)
                return "!expected: move-window <x> <y>";
            window->setTopLeftPosition (words[1].getIntValue(), words[2].getIntValue());
            return {};
        }

        // A DAW that hides the plug-in's window without closing its editor, as Ardour does when
        // the user closes it: the host's top-level window is unmapped and the editor stays, with
        // nothing of its own hidden. Then the DAW shows the window again.
        if (cmd == "hide-window" || cmd == "show-window")
        {
            if (window == nullptr)
                return "!not open";
            window->setVisible (cmd == "show-window");
            return {};
        }

        // The user dragging the window's corner: the editor takes the size its limits allow, and the
        // window follows its content.
        if (cmd == "resize-editor")
        {
            auto* editor = plugin->getActiveEditor();
            if (window == nullptr || editor == nullptr)
                return "!not open";
            if (words.size() != 3)
                return "!expected: resize-editor <w> <h>";
            editor->setSize (words[1].getIntValue(), words[2].getIntValue());
            return "width=" + juce::String (editor->getWidth()) + " height=" + juce::String (editor->getHeight());
        }

        // A DAW's own window around the plug-in's view (see EmbeddedView).
        if (cmd == "attach-view")
        {
            if (embedded != nullptr || window != nullptr)
                return "!already open";
            if (words.size() != 3)
                return "!expected: attach-view <w> <h>";
            auto view = std::make_unique<EmbeddedView>();
            if (const auto error = view->attach (*plugin, juce::File (options.pluginPath), words[1].getIntValue(), words[2].getIntValue());
                error.isNotEmpty())
                return "!" + error;
            embedded = std::move (view);
            const auto natural = embedded->getNaturalSize();
            return "natural=" + juce::String (natural.x) + "," + juce::String (natural.y)
                   + " window=0x" + juce::String::toHexString ((juce::pointer_sized_int) embedded->getNativeWindow());
        }

        if (cmd == "resize-view")
        {
            if (embedded == nullptr)
                return "!not attached";
            if (words.size() != 3)
                return "!expected: resize-view <w> <h>";
            embedded->resize (words[1].getIntValue(), words[2].getIntValue());
            return {};
        }

        if (cmd == "detach-view")
        {
            if (embedded == nullptr)
                return "!not attached";
            embedded = nullptr;
            return {};
        }

        if (cmd == "save-state")
        {
            saved.reset();
            plugin->getStateInformation (saved);
            return "bytes=" + juce::String ((int) saved.getSize()) + " base64=" + saved.toBase64Encoding();
        }

        if (cmd == "restore-state")
        {
            plugin->setStateInformation (saved.getData(), (int) saved.getSize());
            juce::MemoryBlock again;
            plugin->getStateInformation (again);
            return "bytes=" + juce::String ((int) saved.getSize()) + " same=" + (again == saved ? "1" : "0");
        }

        if (cmd == "destroy-plugin")
        {
            const auto hadEditor = window != nullptr;
            destroyPlugin();
            return juce::String ("editor-was-open=") + (hadEditor ? "1" : "0");
        }

        return "!unknown command";
    }

    // As a DAW removes a plug-in whose window is open: all in one go, without a message loop turn.
    void destroyPlugin()
    {
        if (pump != nullptr)
            pump->stop();
        embedded = nullptr;
        window = nullptr;
        pump = nullptr;
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin = nullptr;
    }

    void applySignal()
    {
        if (sineDbfs.has_value())
            pump->setSine (sineHz, *sineDbfs);
        else
            pump->setSilence();
    }

    Options options;
    bool audioOn = options.audio;
    float sineHz = 440.0f;
    std::optional<float> sineDbfs;
    juce::AudioPluginFormatManager manager;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<BlockPump> pump;
    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<EmbeddedView> embedded;
    juce::MemoryBlock saved;
};

Options parseOptions (const juce::StringArray& args)
{
    Options o;
    for (int i = 0; i + 1 < args.size(); i += 2)
    {
        if (args[i] == "--plugin")
            o.pluginPath = args[i + 1];
        else if (args[i] == "--format")
            o.formatName = args[i + 1];
        else if (args[i] == "--rate")
            o.rate = args[i + 1].getDoubleValue();
        else if (args[i] == "--block")
            o.block = args[i + 1].getIntValue();
        else if (args[i] == "--audio")
            o.audio = args[i + 1] != "off";
    }
    return o;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    const auto options = parseOptions (args);
    if (options.pluginPath.isEmpty() || options.rate <= 0.0 || options.block <= 0)
    {
        std::cerr << "usage: tovrin_e2e_host --plugin <bundle> [--format VST3] [--rate 48000] [--block 256] [--audio on|off]\n";
        return 64;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    {
        E2eHost host (options);
        if (const auto error = host.load(); error.isNotEmpty())
        {
            answer ("error load: " + error);
            return 2;
        }
        answer ("ready " + host.describe());

        CommandReader reader ([&host] (juce::String line) {
                                  if (! host.handle (line))
                                      juce::MessageManager::getInstance()->stopDispatchLoop(); });
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    return 0;
}
