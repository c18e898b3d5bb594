/*
 * Finds, loads and drives hosted plug-ins for the qx_host commands. addFormats registers VST3 and
 * LV2 hosting. loadPlugin turns a VST3 bundle path, an LV2 bundle folder or an LV2 URI into an
 * instance. The parameter helpers map command-line keys and texts to parameters and normalised
 * values. prepareAndSettleLatency prepares an instance and waits until its reported latency stops
 * changing. render then streams input through it in scheduled blocks, applying timed parameter
 * changes at block boundaries and writing latency-compensated output. LV2 manifests and Turtle
 * files are read with plain text searches.
 */
#include "PluginHost.h"

#include "StateContent.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace juce
{
// One step of the platform's message loop, the one MessageManager's dispatch loop runs (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qxhost
{
namespace
{
// The plug-in URI an LV2 bundle's manifest declares: the first subject given the type lv2:Plugin.
juce::String uriFromManifest (const juce::File& bundle)
{
    // Tries each <...> term in turn and returns the first one followed by the lv2:Plugin typing;
    // for example "<X> a lv2:Plugin ;" gives X. A missing manifest loads as empty text, and a file
    // with no match gives an empty URI.
    const auto text = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    int searchFrom = 0;
    for (;;)
    {
        const int open = text.indexOfChar (searchFrom, '<');
        if (open < 0)
            return {};
        const int close = text.indexOfChar (open, '>');
        if (close < 0)
            return {};
        const auto uri = text.substring (open + 1, close);
        // The type must follow the URI directly; trimStart allows spaces and line breaks between
        // them.
        const auto rest = text.substring (close + 1).trimStart();
        if (rest.startsWith ("a lv2:Plugin") || rest.startsWith ("a <http://lv2plug.in/ns/lv2core#Plugin>"))
            return uri;
        // The next search starts after this '>', so each bracketed term is tried once.
        searchFrom = close + 1;
    }
}

// Linear search by format name ("VST3", "LV2"); null when addFormats did not add that format.
juce::AudioPluginFormat* formatNamed (juce::AudioPluginFormatManager& formats, const juce::String& name)
{
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (formats.getFormat (i)->getName() == name)
            return formats.getFormat (i);
    return nullptr;
}

juce::FileSearchPath lv2SearchPath (juce::AudioPluginFormat& lv2)
{
    // LV2_PATH separates folders with ':' while FileSearchPath uses ';', hence the replacement. An
    // unset or empty LV2_PATH falls back to the format's default locations.
    const auto env = juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {});
    if (env.isEmpty())
        return lv2.getDefaultLocationsToSearch();
    return juce::FileSearchPath (env.replaceCharacter (':', ';'));
}
// The LV2 bundle folder that declares the URI, among the folders of the search path.
juce::File findLv2Bundle (const juce::FileSearchPath& path, const juce::String& uri)
{
    // Looks only at the top level of each folder, in search-path order, for directories named
    // *.lv2, and returns the first whose manifest declares the URI; returns an empty File when
    // none does.
    for (int i = 0; i < path.getNumPaths(); ++i)
        for (const auto& entry : juce::RangedDirectoryIterator (path[i], false, "*.lv2", juce::File::findDirectories))
            if (uriFromManifest (entry.getFile()) == uri)
                return entry.getFile();
    return {};
}

// A new folder that holds only a link to the bundle, under the bundle's own name. The folders stay
// until the process ends: the LV2 library reads the bundle again whenever it makes an instance.
juce::File folderLinkingTo (const juce::File& bundle)
{
    // Its destructor runs at static destruction and removes every folder made here.
    struct Folders
    {
        std::vector<juce::File> made;
        ~Folders()
        {
            for (const auto& folder : made)
                folder.deleteRecursively (false); // the link goes, not what it points to
        }
    };
    // A function-local static, so one list is shared by every call for the whole process.
    static Folders folders;

    // getNonexistentChildFile picks a fresh name on each call, so two bundles never share a
    // folder.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("qx_host-bundle", {}, false);
    folder.createDirectory();
    // The link keeps the bundle's name, so the folder looks like a search-path folder that holds
    // just this bundle.
    bundle.createSymbolicLink (folder.getChildFile (bundle.getFileName()), true);
    folders.made.push_back (folder);
    return folder;
}

// The local names of the "patch:writable" list in the bundle's Turtle files, in order.
juce::StringArray declaredWritableNames (const juce::File& bundle)
{
    // Reads only the first "patch:writable" in each file, up to the first ';' or " .":
    // "patch:writable <urn:p#gain> , q:mix ;" gives gain and mix. The first file that yields any
    // name ends the search, and directory order decides which file that is.
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (bundle, false, "*.ttl"))
    {
        const auto text = entry.getFile().loadFileAsString();
        const int start = text.indexOf ("patch:writable");
        if (start < 0)
            continue;
        // 14 is the length of "patch:writable", so the list text starts right after the word.
        const auto list = text.substring (start + 14).upToFirstOccurrenceOf (";", false, false)
                              .upToFirstOccurrenceOf (" .", false, false);
        for (auto item : juce::StringArray::fromTokens (list, ",", ""))
        {
            item = item.trim();
            if (item.startsWithChar ('<'))
                item = item.removeCharacters ("<>");
            // Keeps what follows the last ':', then the last '/', then the last '#', the local
            // name that parametersInDeclaredOrder matches against the ends of parameter ids.
            names.add (item.fromLastOccurrenceOf (":", false, false).fromLastOccurrenceOf ("/", false, false)
                           .fromLastOccurrenceOf ("#", false, false));
        }
        if (! names.isEmpty())
            break;
    }
    return names;
}
} // namespace

void addFormats (juce::AudioPluginFormatManager& formats, const juce::String& what)
{
    // VST3 hosting is always added, before LV2.
    formats.addFormat (new juce::VST3PluginFormat());

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (what);
    // A bundle-folder argument (not a .vst3) or a set LV2_PATH means loadPlugin adds only the
    // folders it names. In that case the LV2 format is made while HOME points at an empty
    // temporary folder, so the default folders it loads when made resolve against an empty home.
    const bool namedFolders = (file.isDirectory() && ! what.endsWithIgnoreCase (".vst3"))
                              || juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {}).isNotEmpty();
    if (! namedFolders)
    {
        formats.addFormat (new juce::LV2PluginFormat());
        return;
    }

    // HOME is saved here and restored right after the format is made, or unset again if it was
    // unset; the temporary folder is then removed.
    const char* home = std::getenv ("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    const juce::TemporaryFile emptyHome;
    // TemporaryFile only names a path; this call makes it a folder.
    emptyHome.getFile().createDirectory();
    setenv ("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);
    formats.addFormat (new juce::LV2PluginFormat());
    if (home != nullptr)
        setenv ("HOME", savedHome.c_str(), 1);
    else
        unsetenv ("HOME");
    emptyHome.getFile().deleteRecursively();
}

// For an LV2 plug-in, parameters come first in the order of the bundle's patch:writable list, and
// the rest follow in the plug-in's own order. For other formats, or when no list is found, the
// plug-in's order is returned unchanged. Each parameter appears exactly once.
juce::Array<juce::AudioProcessorParameter*> parametersInDeclaredOrder (juce::AudioPluginInstance& plugin,
                                                                       const juce::String& what)
{
    juce::Array<juce::AudioProcessorParameter*> ordered;
    const auto& params = plugin.getParameters();

    juce::StringArray names;
    if (plugin.getPluginDescription().pluginFormatName == "LV2")
    {
        const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (what);
        juce::File bundle = file.isDirectory() ? file : juce::File();
        if (bundle == juce::File())
        {
            const auto env = juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {});
            // A URI argument is looked up in LV2_PATH or, when that is unset, in a fixed list of
            // three folders; each manifest's URI is compared with the description's
            // fileOrIdentifier.
            const juce::FileSearchPath path (env.isNotEmpty() ? env.replaceCharacter (':', ';')
                                                              : juce::String ("~/.lv2;/usr/lib/lv2;/usr/local/lib/lv2"));
            bundle = findLv2Bundle (path, plugin.getPluginDescription().fileOrIdentifier);
        }
        if (bundle != juce::File())
            names = declaredWritableNames (bundle);
    }

    // Looping over names on the outside keeps the declared order; contains keeps a parameter that
    // several names match at its first place.
    for (const auto& name : names)
        for (auto* p : params)
        {
            const auto id = parameterId (*p);
            if ((id.endsWith (":" + name) || id.endsWith ("/" + name) || id.endsWith ("#" + name)) && ! ordered.contains (p))
                ordered.add (p);
        }

    for (auto* p : params)
        if (! ordered.contains (p))
            ordered.add (p);

    return ordered;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormatManager& formats,
                                                       const juce::String& what, double sampleRate,
                                                       int blockSize, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (what);

    // A path ending in .vst3, with or without a trailing slash, goes to VST3; anything else is
    // taken as an LV2 bundle folder or URI.
    if (what.endsWithIgnoreCase (".vst3") || what.endsWithIgnoreCase (".vst3/"))
    {
        auto* vst3 = formatNamed (formats, "VST3");
        if (vst3 == nullptr || ! file.exists())
        {
            error = "no VST3 bundle at " + file.getFullPathName();
            return nullptr;
        }
        vst3->findAllTypesForFile (found, file.getFullPathName());
    }
    else
    {
        auto* lv2 = formatNamed (formats, "LV2");
        if (lv2 == nullptr)
        {
            error = "no LV2 hosting";
            return nullptr;
        }

        // A bundle folder is loaded alone, through a folder that holds only a link to it (the
        // LV2 library loads every bundle of a folder it is given); a URI is looked up in the
        // folders of LV2_PATH, or the default folders.
        juce::String uri = what;
        juce::FileSearchPath path;
        if (file.isDirectory())
        {
            // For a folder, the URI comes from its manifest, and the search path holds only a
            // fresh folder that links to the bundle.
            uri = uriFromManifest (file);
            if (uri.isEmpty())
            {
                error = "no LV2 plug-in declared in " + file.getChildFile ("manifest.ttl").getFullPathName();
                return nullptr;
            }
            path.add (folderLinkingTo (file));
        }
        else
        {
            path = lv2SearchPath (*lv2);
        }

        // The format has already loaded the default LV2 folders (unless addFormats kept them out);
        // other folders are loaded only when the plug-in is not among those (loading a folder
        // twice makes lilv warn).
        lv2->findAllTypesForFile (found, uri);
        if (found.isEmpty())
        {
            // The folders are loaded only on this fallback; the URIs they declare are returned,
            // and the lookup is repeated once this plug-in's URI is among them.
            const auto uris = lv2->searchPathsForPlugins (path, true, false);
            if (! uris.contains (uri))
            {
                error = "LV2 plug-in " + uri + " not found in " + path.toString();
                return nullptr;
            }
            lv2->findAllTypesForFile (found, uri);
        }
    }

    if (found.isEmpty())
    {
        error = "no plug-in found in " + what;
        return nullptr;
    }

    // Only the first description found is instantiated; on failure error receives the format's
    // reason.
    return formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
}

// One input and one output bus of the canonical set for the count, so 2 gives stereo; false when
// the plug-in refuses that layout.
bool setChannelLayout (juce::AudioProcessor& plugin, int channels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return plugin.setBusesLayout (layout);
}

// Prefers a hosted parameter's id, then an AudioProcessorParameterWithID's id, and falls back to
// the parameter's index as text, so every parameter gets a key.
juce::String parameterId (juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->getParameterID();
    return juce::String (parameter.getParameterIndex());
}

namespace
{
// A JUCE-built VST3 numbers each parameter by the hash of its identifier, top bit cleared.
juce::String vst3NumberFor (const juce::String& id)
{
    // The uint32 cast makes the masked hash print as an unsigned decimal.
    return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
}

juce::String lastPartOf (const juce::String& id)
{
    // Cuts at the last '/', then '#', then ':'; "urn:p#gain" gives "gain", and an id with none of
    // these comes back unchanged.
    return id.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("#", false, false)
        .fromLastOccurrenceOf (":", false, false);
}

juce::String quotedList (const juce::StringArray& texts)
{
    juce::StringArray quoted;
    for (const auto& t : texts)
        quoted.add ("\"" + t + "\"");
    return quoted.joinIntoString (", ");
}
} // namespace

// Keys are tried in order: "#N" as a position in ordered; "bypass" for the bypass parameter; an
// exact id, the last part of an id, or a VST3 number, skipping bypass; and finally the display
// name, ignoring case. Within each rule, the first match in the plug-in's order wins.
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& key,
                                              const juce::Array<juce::AudioProcessorParameter*>& ordered)
{
    if (key.startsWithChar ('#'))
    {
        const auto digits = key.substring (1);
        const int index = digits.getIntValue();
        // The digits must be non-empty, digits only and at most six long, keeping getIntValue
        // within int before the range check. "#", "#1a" or an index past the end gives null, with
        // no fallback to the other rules.
        return digits.isNotEmpty() && digits.containsOnly ("0123456789") && digits.length() <= 6
                       && juce::isPositiveAndBelow (index, ordered.size())
                   ? ordered[index] : nullptr;
    }

    auto* bypass = plugin.getBypassParameter();
    if (bypass != nullptr && key == "bypass")
        return bypass;

    const auto& params = plugin.getParameters();
    // The hashed form lets a VST3 parameter, whose id is its number, be found by the identifier it
    // was declared with.
    const auto hashed = vst3NumberFor (key);
    for (auto* p : params)
    {
        const auto id = parameterId (*p);
        if (p != bypass && (id == key || lastPartOf (id) == key || id == hashed))
            return p;
    }

    for (auto* p : params)
        if (p->getName (1024).equalsIgnoreCase (key))
            return p;

    return nullptr;
}

// The whole trimmed text must be one finite number within double range; trailing characters,
// ERANGE, inf and nan all fail, and value is left unchanged on failure. " 2.5 " gives 2.5, while
// "2.5dB" fails.
bool parseNumber (const juce::String& text, double& value)
{
    const std::string s = text.trim().toStdString();
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod (s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno == ERANGE || ! std::isfinite (v))
        return false;
    value = v;
    return true;
}

// accepted always receives a description of the forms this parameter takes, even when the text is
// refused, so the caller can print it.
bool valueForText (juce::AudioProcessorParameter& parameter, const juce::String& rawText, float& normalised,
                   juce::String& accepted)
{
    const auto text = rawText.trim();
    double number = 0.0;
    if (text.startsWithIgnoreCase ("norm:"))
    {
        accepted = "norm:X with X from 0 to 1";
        if (! parseNumber (text.substring (5), number) || number < 0.0 || number > 1.0)
            return false;
        const int steps = parameter.isBoolean() ? 2 : parameter.getNumSteps();
        const int last = steps - 1;
        // Rounds to the nearest step of a discrete parameter: with 4 steps, norm:0.4 gives floor
        // (0.4 × 3 + 0.5) / 3 = floor (1.7) / 3 = 1/3.
        if ((parameter.isDiscrete() || parameter.isBoolean()) && steps >= 2 && steps <= 4096)
            number = std::floor (number * last + 0.5) / last;
        normalised = (float) number;
        return true;
    }

    const int steps = parameter.getNumSteps();
    const bool discrete = parameter.isDiscrete() || parameter.isBoolean();
    // Two-step parameters take the on/off words in any case plus the parameter's own texts at 0
    // and 1; if a text is in both lists, the on reading wins.
    if (parameter.isBoolean() || (discrete && steps == 2))
    {
        const auto off = parameter.getText (0.0f, 1024).trim(), on = parameter.getText (1.0f, 1024).trim();
        accepted = "on or off (also yes or no, true or false, 1 or 0";
        if (! off.equalsIgnoreCase ("off") || ! on.equalsIgnoreCase ("on"))
            accepted << ", \"" << off << "\" or \"" << on << "\"";
        accepted << ")";
        const juce::StringArray onWords { "on", "yes", "true", "1", on }, offWords { "off", "no", "false", "0", off };
        const bool isOn = onWords.contains (text, true);
        if (! isOn && ! offWords.contains (text, true))
            return false;
        normalised = isOn ? 1.0f : 0.0f;
        return true;
    }

    // A choice is given by its text at a step (case ignored) or by its 1-based position: with
    // texts "A", "B" and "C", both "B" and "2" give 0.5.
    if (discrete && steps >= 3 && steps <= 4096)
    {
        juce::StringArray texts;
        for (int k = 0; k < steps; ++k)
            texts.add (parameter.getText ((float) k / (float) (steps - 1), 1024).trim());
        accepted = "one of " + quotedList (texts) + ", or its position from 1 to " + juce::String (steps);
        int index = texts.indexOf (text, true);
        // A position of up to six digits; "0" gives index -1 and is refused.
        if (index < 0 && text.containsOnly ("0123456789") && text.length() <= 6)
            index = text.getIntValue() - 1;
        if (! juce::isPositiveAndBelow (index, steps))
            return false;
        normalised = (float) index / (float) (steps - 1);
        return true;
    }

    // The range is the plain values the parameter names at its two ends.
    double low = 0.0, high = 0.0;
    // The unit label is cut from the end of each end text, so with label "dB" the text "20 dB"
    // parses as 20.
    const auto label = parameter.getLabel().trim();
    auto plain = [&] (float v)
    {
        const auto t = parameter.getText (v, 1024).trim();
        return label.isEmpty() ? t : t.upToLastOccurrenceOf (label, false, false);
    };
    const bool ranged = parseNumber (plain (0.0f), low) && parseNumber (plain (1.0f), high);
    if (ranged)
    {
        // A parameter whose text falls as its value rises still gets low ≤ high.
        if (high < low)
            std::swap (low, high);
        accepted = "a number from " + juce::String (low) + " to " + juce::String (high);
    }
    else
    {
        accepted = "a number";
    }
    if (! parseNumber (text, number) || (ranged && (number < low || number > high)))
        return false;
    // The number is turned back into text and parsed by the parameter's own text conversion, and
    // the result is clamped to 0..1.
    normalised = juce::jlimit (0.0f, 1.0f, parameter.getValueForText (juce::String (number)));
    return true;
}

// For VST3, the identifiers saved in the state are keyed by their hashed number, so a numeric
// parameter id can be named by its declared identifier. A parameter with no match gets "#i", its
// position in params, which is the form findParameter reads back. Bypass is always "bypass", and
// other formats use the last part of the id.
juce::StringArray settingIds (juce::AudioPluginInstance& plugin, const juce::Array<juce::AudioProcessorParameter*>& params)
{
    const bool isVst3 = plugin.getPluginDescription().pluginFormatName == "VST3";
    std::map<juce::String, juce::String> byNumber;
    if (isVst3)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        for (const auto& [id, value] : readStateContent (state, "VST3").values)
            byNumber[vst3NumberFor (id)] = id;
    }

    juce::StringArray ids;
    auto* bypass = plugin.getBypassParameter();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = params[i];
        const auto id = parameterId (*p);
        const auto it = byNumber.find (id);
        if (p == bypass)
            ids.add ("bypass");
        else if (isVst3)
            ids.add (it != byNumber.end() ? it->second : "#" + juce::String (i));
        else
            ids.add (lastPartOf (id));
    }
    return ids;
}

bool BlockSchedule::parse (const juce::String& text, BlockSchedule& schedule)
{
    // Reads "SEED:MIN-MAX": "7:64-512" gives seed 7 and blocks of 64 to 512. Every part must be
    // non-empty decimal digits, MIN at least 1 and MAX no less than MIN; on failure schedule keeps
    // its old value.
    const auto seed = text.upToFirstOccurrenceOf (":", false, false).trim();
    const auto range = text.fromFirstOccurrenceOf (":", false, false);
    const auto low = range.upToFirstOccurrenceOf ("-", false, false).trim();
    const auto high = range.fromFirstOccurrenceOf ("-", false, false).trim();
    if (! seed.containsOnly ("0123456789") || ! low.containsOnly ("0123456789") || ! high.containsOnly ("0123456789")
        || seed.isEmpty() || low.isEmpty() || high.isEmpty() || ! range.containsChar ('-'))
        return false;
    const int minimum = low.getIntValue(), maximum = high.getIntValue();
    if (minimum < 1 || maximum < minimum)
        return false;
    schedule = BlockSchedule (seed.getLargeIntValue(), minimum, maximum);
    return true;
}

// prepared says whether p was prepared before; if so, a zero-length block runs first and every
// preparation is preceded by a release.
void prepareAndSettleLatency (juce::AudioProcessor& p, double sampleRate, int blockSize, bool prepared)
{
    juce::AudioBuffer<float> empty (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 0);
    juce::MidiBuffer midi;
    if (prepared)
    {
        p.processBlock (empty, midi);
        midi.clear();
    }
    // Two prepare passes, each followed by an empty block; after the first pass prepared is true,
    // so the second always releases first.
    for (int pass = 0; pass < 2; ++pass)
    {
        if (prepared)
            p.releaseResources();
        p.prepareToPlay (sampleRate, blockSize);
        prepared = true;
        p.processBlock (empty, midi);
        midi.clear();
    }

    // A latency the plug-in finds only in its callback (JUCE's LV2 hosting builds a new instance
    // when it prepares and restores the state after the instance was prepared) is told to the
    // host from the plug-in's message thread: a VST3 plug-in's messages run on this host's event
    // loop, an LV2 plug-in's latency port is read after each run. So the host's messages are
    // dispatched and empty blocks run until the latency has stayed the same over twenty rounds
    // of 5 ms (a bounded wait).
    int last = p.getLatencySamples();
    // At most 400 rounds of a 5 ms sleep bound the wait to about two seconds plus processing time.
    // The wait ends early after 20 equal readings in a row, that is 100 ms of steady latency.
    for (int round = 0, unchanged = 0; round < 400 && unchanged < 20; ++round)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
            ;
        juce::Thread::sleep (5);
        p.processBlock (empty, midi);
        midi.clear();
        const int now = p.getLatencySamples();
        unchanged = now == last ? unchanged + 1 : 0;
        last = now;
    }
}

// Processes inputLength samples plus any latency used, in blocks whose lengths come from schedule,
// each cut short so that no block crosses a parameter change; input past inputLength is silence.
bool render (juce::AudioProcessor& plugin, int channels, juce::int64 inputLength, const RenderStreams& streams,
             BlockSchedule schedule, std::vector<ParameterChange> changes, bool compensate, int& latencyUsed)
{
    // With compensation, the first latencyUsed output samples are dropped and the run is longer by
    // as many. With latency 2176 and 10000 input samples, 12176 samples are processed and output
    // samples 2176 to 12175 are written.
    latencyUsed = compensate ? std::max (0, plugin.getLatencySamples()) : 0;
    const juce::int64 totalLength = inputLength + latencyUsed;

    // stable_sort keeps changes at the same sample in their given order, so the last one given
    // sets the value.
    std::stable_sort (changes.begin(), changes.end(),
                      [] (const ParameterChange& a, const ParameterChange& b) { return a.sample < b.sample; });

    const int bufferChannels = std::max ({ channels, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels() });
    juce::AudioBuffer<float> block (bufferChannels, schedule.largest());
    juce::MidiBuffer midi;

    size_t nextChange = 0;
    juce::int64 position = 0;
    while (position < totalLength)
    {
        // Every change due at or before this position is applied before the block, so a change at
        // sample 0 affects the first block.
        while (nextChange < changes.size() && changes[nextChange].sample <= position)
        {
            changes[nextChange].parameter->setValueNotifyingHost (changes[nextChange].normalisedValue);
            ++nextChange;
        }

        int length = (int) std::min ((juce::int64) schedule.next(), totalLength - position);
        // The block stops just before the next change, which is applied at the top of the next
        // pass; every change still pending is after position, so length stays at least 1.
        if (nextChange < changes.size())
            length = (int) std::min ((juce::int64) length, changes[nextChange].sample - position);

        // setSize is called with avoidReallocating true, and clear zeroes whatever the input read
        // does not fill.
        block.setSize (bufferChannels, length, false, false, true);
        block.clear();
        // The input samples left for this block; 0 once position passes inputLength, so the
        // latency tail runs on silence.
        const int available = (int) std::max ((juce::int64) 0, std::min ((juce::int64) length, inputLength - position));
        if (available > 0 && ! streams.read (block, position, available))
            return false;

        plugin.processBlock (block, midi);
        midi.clear();

        // The part of the block within [latencyUsed, latencyUsed + inputLength) of the output.
        const auto first = std::max (position, (juce::int64) latencyUsed);
        const auto end = std::min (position + length, (juce::int64) latencyUsed + inputLength);
        // With latency 100 and a block covering samples 64 to 127, output samples 100 to 127 are
        // written from offset 36, 28 samples in all.
        if (end > first && ! streams.write (block, (int) (first - position), (int) (end - first)))
            return false;
        position += length;
    }
    return true;
}
} // namespace qxhost
