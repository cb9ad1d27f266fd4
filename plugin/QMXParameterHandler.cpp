#include "plugin/QMXParameterHandler.h"

#include "data/chunks/EffectSlotLayout.h"
#include "data/chunks/ModuleChunkNames.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/files/AtomicFileWrite.h"
#include "data/preset/QMXPreset.h"
#include "library/KorvaneFindFolder.h"
#include "library/QMXPresetFilterManager.h"
#include "vocabulary/ModuleSlot.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (std::atomic<float>::is_always_lock_free, "parameter values are read on the audio thread");
static_assert (QMXParameterHandler::kTransientCount == 729, "transient values 2538..3266");

namespace
{
constexpr int kSelectedDrum = 2538;
constexpr int kMirrorFirst = 2539;
// Own parameter of drum d behind each mirror 2539..2544: base + d.
constexpr int kMirrorBases[6] = { 39, 57, 191, 207, 73, 89 };

const juce::String& drumKey()
{
    static const juce::String key ("Drum");
    return key;
}

const juce::String& generatorKey()
{
    static const juce::String key ("Generator");
    return key;
}

const char* const kGenerators[4] = { "", "Analog", "Physical Model", "Sample" };

int truncToInt (float value) noexcept
{
    return std::isfinite (value) ? static_cast<int> (value) : 0;
}

/** Calls fn (key, value) for each well-formed preference of a properties
    file's XML. */
template <typename Fn>
void forEachPreference (const juce::XmlElement& xml, Fn&& fn)
{
    for (auto* value : xml.getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = value->getStringAttribute ("name");
        const auto text = value->getStringAttribute ("val").trim();
        if (name.isEmpty() || name.length() > 2 || ! name.containsOnly ("0123456789") || text.isEmpty())
            continue;
        const int key = name.getIntValue();
        // A value that is no number keeps the key's default, not 0.
        const auto utf8 = text.toStdString();
        char* end = nullptr;
        const double number = std::strtod (utf8.c_str(), &end);
        if (key < QMXParameterHandler::kPreferenceCount && end != nullptr && *end == '\0' && std::isfinite (number))
            fn (key, static_cast<float> (number));
    }
}
} // namespace

const char* drumShortName (int index) noexcept
{
    static const char* const names[18] = { "",   "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR",
                                           "CP", "RS", "RD", "RD", "PC", "PC", "FX", "FX", "SY" };
    return index >= 0 && index < 18 ? names[index] : "";
}

// ---------------------------------------------------------------- defaults

float QMXParameterHandler::projectDefault (int id) noexcept
{
    struct Range
    {
        int first, last;
        float value;
    };
    static constexpr Range ranges[] = {
        { 0, 0, 0.88f },           { 1, 1, (120.0f - 10.0f) / 290.0f }, { 6, 6, 1.0f },
        { 39, 54, 0.78947f },      { 57, 72, 0.5f },                    { 110, 110, 1.0f },
        { 143, 158, 0.5f },        { 175, 190, 1.0f },                  { 191, 206, 1.0f },
        { 768, 783, 143.0f },      { 784, 799, 159.0f },                { 800, 815, 175.0f },
        { 816, 831, 6.0f },        { 1298, 1393, 1.0f },                { 1394, 1489, 1.0f },
        { 1494, 1494, 1.0f },      { 1498, 1499, 1.0f },                { 1506, 1601, 0.5f },
        { 1634, 1635, 1.0f },      { 1751, 2374, 1.0f },
    };
    for (const auto& r : ranges)
        if (id >= r.first && id <= r.last)
            return r.value;
    return 0.0f;
}

float QMXParameterHandler::preferenceDefault (int id) noexcept
{
    if (id >= 2419 && id <= 2433)
        return static_cast<float> (id - 2418);
    switch (id)
    {
        case 2410: case 2413: case 2440: case 2441: case 2442: case 2443: case 2456: case 2458: case 2459:
            return 1.0f;
        case 2411: case 2447:
            return 2.0f;
        case 2435: case 2450:
            return 0.5f;
        default:
            return 0.0f;
    }
}

float QMXParameterHandler::transientDefault (int id, int instanceNumber) noexcept
{
    switch (id)
    {
        case 2557: case 2558:
            return -1.0f;
        case 2572:
            return 2.0f;
        case 2574: case 3223: case 3246: case 3254:
            return 1.0f;
        case ParamInstanceNumber:
            return static_cast<float> (instanceNumber);
        default:
            return 0.0f;
    }
}

float QMXParameterHandler::defaultValue (int id, int instanceNumber) noexcept
{
    if (id >= 0 && id < kProjectCount)
        return projectDefault (id);
    if (id >= kFirstPreference && id < kFirstPreference + kPreferenceCount)
        return preferenceDefault (id);
    if (id >= kFirstTransient && id < kEngineParameterCount)
        return transientDefault (id, instanceNumber);
    return id >= 2535 && id <= 2537 ? -1.0f : 0.0f;
}

// ---------------------------------------------------------------- life

QMXParameterHandler::QMXParameterHandler (int instanceNumber, const juce::File& prefsFile)
    : mPrefsFile (prefsFile != juce::File() ? prefsFile : KorvaneFindFolder::getInstance()->getPluginPrefsFile())
{
    for (int i = 0; i < kTransientCount; ++i)
        mTransient[i].store (transientDefault (kFirstTransient + i, instanceNumber), std::memory_order_relaxed);
    for (int i = 0; i < kPreferenceCount; ++i)
        mPreferences[i].store (preferenceDefault (kFirstPreference + i), std::memory_order_relaxed);
    resetProjectValues();
    publishNames (nullptr);
    loadPreferences();
}

QMXParameterHandler::~QMXParameterHandler()
{
    savePreferences();
}

void QMXParameterHandler::resetProjectValues() noexcept
{
    for (int id = 0; id < kProjectCount; ++id)
        mProject[id].store (projectDefault (id), std::memory_order_relaxed);
}

// ---------------------------------------------------------------- preferences

void QMXParameterHandler::loadPreferences()
{
    if (! mPrefsFile.existsAsFile())
        return;
    // The framework's XML properties form: <PROPERTIES><VALUE name= val=/>.
    const auto xml = juce::parseXML (mPrefsFile);
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
    {
        // Damaged: defaults, and the file stays as it is until a real change.
        mPrefsDamaged = true;
        return;
    }
    forEachPreference (*xml, [this] (int key, float value) { mPreferences[key].store (value, std::memory_order_relaxed); });
}

bool QMXParameterHandler::savePreferences()
{
    const uint64_t changed = mChangedPreferences.load();
    if (mPrefsFile == juce::File() || (mPrefsDamaged && changed == 0))
        return false;

    // Another instance may have saved since this one read the file: keep its
    // values for every key this instance did not change.
    float values[kPreferenceCount];
    for (int i = 0; i < kPreferenceCount; ++i)
        values[i] = mPreferences[i].load (std::memory_order_relaxed);
    if (const auto current = juce::parseXML (mPrefsFile); current != nullptr && current->hasTagName ("PROPERTIES"))
        forEachPreference (*current, [&values, changed] (int key, float value)
                           {
                               if ((changed & (uint64_t (1) << key)) == 0)
                                   values[key] = value;
                           });

    juce::XmlElement root ("PROPERTIES");
    for (int i = 0; i < kPreferenceCount; ++i)
    {
        auto* value = root.createNewChildElement ("VALUE");
        value->setAttribute ("name", juce::String (i));
        value->setAttribute ("val", juce::String (values[i]));
    }
    if (! mPrefsFile.getParentDirectory().createDirectory().wasOk())
        return false;
    if (const auto written = writeFileAtomically (mPrefsFile, root.toString()); written.failed())
    {
        juce::Logger::writeToLog ("Preferences not saved: " + written.getErrorMessage());
        return false;
    }
    mPrefsDamaged = false;
    return true;
}

// ---------------------------------------------------------------- values

std::atomic<float>* QMXParameterHandler::storeFor (int id) noexcept
{
    if (id >= kFirstTransient && id < kEngineParameterCount)
        return &mTransient[id - kFirstTransient];
    if (id >= kFirstPreference && id < kFirstPreference + kPreferenceCount)
        return &mPreferences[id - kFirstPreference];
    if (id >= 0 && id < kProjectCount)
        return &mProject[id];
    return nullptr;
}

const std::atomic<float>* QMXParameterHandler::storeFor (int id) const noexcept
{
    return const_cast<QMXParameterHandler*> (this)->storeFor (id);
}

int QMXParameterHandler::selectedDrum() const noexcept
{
    const float value = mTransient[kSelectedDrum - kFirstTransient].load (std::memory_order_relaxed);
    return juce::jlimit (0, 15, truncToInt (15.0f * value + 0.5f));
}

void QMXParameterHandler::setValue (int id, float value) noexcept
{
    if (id >= kFirstProjectAttribute && id <= kLastProjectAttribute)
    {
        setProjectAttribute (id, value);
        return;
    }
    auto* store = storeFor (id);
    if (store == nullptr)
        return;
    if (id >= kFirstPreference && id < kFirstPreference + kPreferenceCount
        && store->load (std::memory_order_relaxed) != value)
        mChangedPreferences.fetch_or (uint64_t (1) << (id - kFirstPreference), std::memory_order_relaxed);
    store->store (value, std::memory_order_relaxed);
    applyMirrors (id, value);
}

void QMXParameterHandler::applyMirrors (int id, float value) noexcept
{
    const int drum = selectedDrum();
    if (id == kSelectedDrum)
    {
        // Each mirror takes its drum's value, written as a mirror write.
        for (int m = 0; m < 6; ++m)
            setValue (kMirrorFirst + m, mProject[kMirrorBases[m] + drum].load (std::memory_order_relaxed));
        return;
    }
    for (int m = 0; m < 6; ++m)
    {
        const int own = kMirrorBases[m] + drum;
        if (id == kMirrorFirst + m)
            mProject[own].store (value, std::memory_order_relaxed);
        else if (id == own)
            mTransient[kMirrorFirst + m - kFirstTransient].store (value, std::memory_order_relaxed);
    }
}

float QMXParameterHandler::getValue (int id) const noexcept
{
    if (id >= kFirstProjectAttribute && id <= kLastProjectAttribute)
        return getProjectAttribute (id);
    if (id >= 2535 && id <= 2537)
        return -1.0f;
    const auto* store = storeFor (id);
    return store != nullptr ? store->load (std::memory_order_relaxed) : 0.0f;
}

void QMXParameterHandler::getValues (int first, int count, float* out) const noexcept
{
    // Project values are plain stores (the attributes lie above them).
    static_assert (kProjectCount <= kFirstProjectAttribute, "no attribute among the project values");
    if (first >= 0 && count >= 0 && first <= kProjectCount - count)
    {
        for (int i = 0; i < count; ++i)
            out[i] = mProject[first + i].load (std::memory_order_relaxed);
        return;
    }
    for (int i = 0; i < count; ++i)
        out[i] = QMXParameterHandler::getValue (first + i);
}

// ---------------------------------------------------------------- project attributes

namespace
{
/** The current project changes under its manager's lock: taken only when
    free, so that no caller waits; a thread that holds it already goes on. */
struct CurrentProjectLock
{
    explicit CurrentProjectLock (QMXPresetFilterManager* m) : manager (m)
    {
        if (manager == nullptr || manager->isHeldByThisThread())
            held = true;
        else
            held = taken = manager->tryLock();
    }
    ~CurrentProjectLock()
    {
        if (taken)
            manager->unlock();
    }
    QMXPresetFilterManager* manager;
    bool held = false, taken = false;
};
} // namespace

QMXPreset* QMXParameterHandler::currentProject() const
{
    auto* manager = mPresetFilterManager.load();
    return manager != nullptr ? dynamic_cast<QMXPreset*> (manager->getCurrentPreset()) : nullptr;
}

void QMXParameterHandler::setPresetFilterManager (QMXPresetFilterManager* manager)
{
    if (auto* previous = mPresetFilterManager.exchange (manager); previous != nullptr && previous != manager)
        previous->setLockObserver (nullptr);
    for (auto& word : mAttributes)
        word.store (packAttribute (-1, false));
    mAttributesOwed.store (false);
    publishNames (nullptr);
    if (manager == nullptr)
        return;
    manager->setLockObserver (this);
    // Read back at once, as the lock is let go.
    syncProjectAttributes();
}

int QMXParameterHandler::readAttribute (const QMXPreset& project, int id)
{
    if (id < 2519)
        return project.getInstrumentAttribute (id - 2503, drumKey()).getIntValue();
    const auto generator = project.getInstrumentAttribute (id - 2519, generatorKey());
    for (int i = 0; i < 4; ++i)
        if (generator == kGenerators[i])
            return i;
    return 1;
}

void QMXParameterHandler::writeAttribute (QMXPreset& project, int id, int value)
{
    if (id < 2519)
        project.setInstrumentAttribute (id - 2503, drumKey(), juce::String (value), false);
    else if (value >= 0 && value < 4)
        project.setInstrumentAttribute (id - 2519, generatorKey(), kGenerators[value], false);
}

void QMXParameterHandler::bringOwedAttributesIn (QMXPreset& project)
{
    if (! mAttributesOwed.exchange (false))
        return;
    for (int i = 0; i < kAttributeCount; ++i)
    {
        auto word = mAttributes[static_cast<size_t> (i)].load();
        if ((word & kOwed) == 0)
            continue;
        writeAttribute (project, kFirstProjectAttribute + i, attributeValue (word));
        // A write made meanwhile stays owed.
        mAttributes[static_cast<size_t> (i)].compare_exchange_strong (word, packAttribute (attributeValue (word), false));
    }
}

void QMXParameterHandler::readAttributesBack (const QMXPreset& project)
{
    for (int i = 0; i < kAttributeCount; ++i)
    {
        auto& slot = mAttributes[static_cast<size_t> (i)];
        auto word = slot.load();
        if ((word & kOwed) == 0)
            slot.compare_exchange_strong (word, packAttribute (readAttribute (project, kFirstProjectAttribute + i), false));
    }
}

void QMXParameterHandler::projectLockTaken()
{
    // Writes the audio thread made go into the project they were made on,
    // before the holder replaces it.
    if (auto* project = currentProject())
        bringOwedAttributesIn (*project);
}

void QMXParameterHandler::projectLockReleasing()
{
    auto* project = currentProject();
    if (project != nullptr)
    {
        bringOwedAttributesIn (*project);
        readAttributesBack (*project);
    }
    publishNames (project);
}

bool QMXParameterHandler::syncProjectAttributes()
{
    auto* manager = mPresetFilterManager.load();
    if (manager == nullptr || onAudioThread())
        return false;
    const CurrentProjectLock lock (manager);
    if (! lock.held)
        return false;
    // Held by this thread already: its release reads back; so does this.
    auto* project = currentProject();
    if (project != nullptr)
    {
        bringOwedAttributesIn (*project);
        readAttributesBack (*project);
    }
    publishNames (project);
    return true;
}

float QMXParameterHandler::getProjectAttribute (int id) const
{
    auto* project = currentProject();
    if (project == nullptr)
        return -1.0f;
    auto& slot = mAttributes[static_cast<size_t> (id - kFirstProjectAttribute)];
    if (! onAudioThread())
    {
        // The project itself when it is free: a write made on it without the
        // handler is read at once.
        const CurrentProjectLock lock (mPresetFilterManager.load());
        if (lock.held)
        {
            auto word = slot.load();
            if ((word & kOwed) != 0)
                return static_cast<float> (attributeValue (word));
            if (auto* held = currentProject())
            {
                const int value = readAttribute (*held, id);
                slot.compare_exchange_strong (word, packAttribute (value, false));
                return static_cast<float> (value);
            }
            return -1.0f;
        }
    }
    // The audio thread, or the project busy: the last value known.
    return static_cast<float> (attributeValue (slot.load()));
}

void QMXParameterHandler::setProjectAttribute (int id, float value)
{
    if (currentProject() == nullptr)
        return;
    const int whole = truncToInt (value);
    // A kind no project names is no write.
    if (id >= 2519 && (whole < 0 || whole >= 4))
        return;
    mAttributes[static_cast<size_t> (id - kFirstProjectAttribute)].store (packAttribute (whole, true));
    mAttributesOwed.store (true);
    // Into the project now when it is free; else as its holder lets go.
    syncProjectAttributes();
}

// ---------------------------------------------------------------- names

int QMXParameterHandler::namedDrumOf (const QMXPreset* project, int track)
{
    const auto drum = project != nullptr ? project->getInstrumentAttribute (track, drumKey()) : juce::String();
    return drum.isEmpty() ? kNoNamedDrum : truncToInt (static_cast<float> (drum.getDoubleValue()));
}

juce::String QMXParameterHandler::macroNameOf (const QMXPreset* project, int track, int macro)
{
    static const std::array<juce::String, kMacros> keys { "AssignParameter_0", "AssignParameter_1", "AssignParameter_2",
                                                          "AssignParameter_3", "AssignParameter_4", "AssignParameter_5" };
    return project != nullptr ? project->getInstrumentAttribute (track, keys[static_cast<size_t> (macro)]) : juce::String();
}

void QMXParameterHandler::publishNames (const QMXPreset* project)
{
    // Most releases change nothing: reading the names again each time was
    // most of what a loader's many short holds cost.
    const uint64_t stamp = project != nullptr ? project->getInstrumentAttributesStamp() : 0;
    if (mPublishedFrom.load() == project && mPublishedStamp.load() == stamp && std::atomic_load (&mPublishedNames) != nullptr)
        return;
    mPublishedFrom.store (project);
    mPublishedStamp.store (stamp);
    ProjectNames names;
    for (int t = 0; t < kTracks; ++t)
    {
        names.drums[static_cast<size_t> (t)] = namedDrumOf (project, t);
        for (int m = 0; m < kMacros; ++m)
            names.macros[static_cast<size_t> (t)][static_cast<size_t> (m)] = macroNameOf (project, t, m);
    }
    // The same names read again (a stamp moved by a write of the same value): the readers keep them.
    const auto published = std::atomic_load (&mPublishedNames);
    if (published == nullptr || ! (*published == names))
        std::atomic_store (&mPublishedNames, std::shared_ptr<const ProjectNames> (std::make_shared<ProjectNames> (names)));
}

void QMXParameterHandler::writeName (int id, char (&buffer)[kNameBufferBytes], int& length) const
{
    auto* manager = mPresetFilterManager.load();
    juce::String name;
    {
        // A thread that holds the project (a state save writing the names)
        // reads it, as does one that finds it free; while another holds it
        // (a load, a state set, a timer's look at it) the names it was left
        // with are read without waiting.
        const CurrentProjectLock lock (manager);
        if (lock.held)
            name = buildName (id, manager != nullptr ? dynamic_cast<const QMXPreset*> (manager->getCurrentPreset()) : nullptr,
                              nullptr);
        else
            name = buildName (id, nullptr, std::atomic_load (&mPublishedNames).get());
    }
    // Cut on a whole character so the bytes stay valid UTF-8.
    const size_t written = name.copyToUTF8 (buffer, kNameBufferBytes);
    length = written > 0 ? static_cast<int> (written - 1) : 0;
}

juce::String QMXParameterHandler::getParameterNameString (int id) const
{
    char buffer[kNameBufferBytes];
    int length = 0;
    writeName (id, buffer, length);
    return juce::String::fromUTF8 (buffer, length);
}

juce::String QMXParameterHandler::buildName (int id, const QMXPreset* project, const ProjectNames* published) const
{
    auto value = [this] (int other) { return getValue (other); };
    auto trackName = [project, published] (int t) -> juce::String
    {
        // A track whose instrument names no drum has no name of its own.
        const int drum = project != nullptr ? namedDrumOf (project, t)
                         : published != nullptr ? published->drums[static_cast<size_t> (t)]
                                                : kNoNamedDrum;
        if (drum == kNoNamedDrum)
            return {};
        return juce::String (t + 1) + " " + drumShortName (drum);
    };
    auto channelName = [&] (int c) -> juce::String
    {
        if (c > 15)
            return "Return " + juce::String (c - 15);
        const auto name = trackName (c);
        return name.isNotEmpty() ? name : "Instrument " + juce::String (c + 1);
    };
    auto drumPrefix = [&] (int t)
    {
        const auto name = trackName (t);
        return name.isNotEmpty() ? name : "Drum " + juce::String (t + 1);
    };
    auto sendText = [&] (int k)
    {
        return " Send " + juce::String (k) + ": "
             + EffectSlotLayout::fxTypeShortName (truncToInt (22.0f + value (833 + k)));
    };
    auto effectText = [] (int a, int type, int n) -> juce::String
    {
        using namespace EffectSlotLayout;
        const int w = fxParameterWordIndex (type, n);
        if (w != kNoSuchParameter && w < fxTypeNameBound (type))
        {
            const juce::String parameter = w == kBypassWordIndex ? "Bypass"
                                         : w == kDryWetWordIndex ? "Dry Wet"
                                                                 : getModuleParameterName (type, w);
            return a != 0 ? " " + juce::String (fxTypeShortName (type)) + " " + juce::String (a) + " " + parameter
                          : " " + juce::String (fxTypeShortName (type)) + " " + parameter;
        }
        return a != 0 ? " Fx " + juce::String (a) + " Parameter " + juce::String (n + 1)
                      : " Parameter " + juce::String (n + 1);
    };
    auto macroName = [&] (int t, int macro)
    {
        auto name = project != nullptr ? macroNameOf (project, t, macro)
                    : published != nullptr ? published->macros[static_cast<size_t> (t)][static_cast<size_t> (macro)]
                                           : juce::String();
        if (name.isEmpty())
            name = "Param " + juce::String (macro + 1);
        return drumPrefix (t) + " " + name;
    };
    auto selectedName = [&]
    {
        const int d = juce::jlimit (0, 15, truncToInt (value (kSelectedDrum) * 15.0f + 0.5f));
        return drumPrefix (d);
    };
    static const char* const filterNames[8] = { "LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF", "MMF 1", "MMF 2" };
    auto filterName = [&] (float scale, float offset, const char* suffix) -> juce::String
    {
        const int k = truncToInt (value (5) * scale + offset);
        return k >= 0 && k < 8 ? juce::String (filterNames[k]) + suffix : juce::String();
    };

    if (id == 0) return "Main Volume";
    if (id == 1) return "BPM Speed";
    if (id == 2) return "Shuffle Amount";
    if (id == 3) return filterName (7.0f, 0.5f, " Cut");
    if (id == 4) return filterName (7.0f, 0.5f, " Res");
    if (id == 5) return "Master Filter";
    if (id == 6) return filterName (7.5f, 0.0f, " Bypass");
    if (id >= 7 && id <= 22) return channelName (id - 7) + " Mute";
    if (id >= 23 && id <= 38) return channelName (id - 23) + " Solo";
    if (id >= 39 && id <= 56) return channelName (id - 39) + " Volume";
    if (id >= 57 && id <= 72) return channelName (id - 57) + " Panning";
    if (id >= 73 && id <= 88) return channelName (id - 73) + sendText (1);
    if (id >= 89 && id <= 104) return channelName (id - 89) + sendText (2);
    if (id >= 105 && id <= 111)
    {
        static const char* const loop[7] = { "Loop Mode", "Loop Divide", "Loop Move Mode", "Loop Position",
                                             "Slicer Size", "Slicer Bypass", "Slicer Effect" };
        return loop[id - 105];
    }
    if (id >= 143 && id <= 190) return macroName ((id - 143) % 16, (id - 143) / 16);
    if (id >= 287 && id <= 334) return macroName ((id - 287) % 16, 3 + (id - 287) / 16);
    if (id >= 191 && id <= 206) return channelName (id - 191) + " Cutoff";
    if (id >= 207 && id <= 222) return channelName (id - 207) + " Resonance";
    if (id >= 223 && id <= 238) return channelName (id - 223) + " Filter Type";
    if (id >= 335 && id <= 526)
    {
        const int t = (id - 335) / 12;
        // Every insert parameter names its track, "Drum n" when the track
        // names no drum: a host's list must tell the 384 apart.
        return drumPrefix (t) + effectText (1, truncToInt (22.0f + value (836 + t)), (id - 335) % 12);
    }
    if (id >= 527 && id <= 718)
    {
        const int t = (id - 527) / 12;
        return drumPrefix (t) + effectText (2, truncToInt (22.0f + value (852 + t)), (id - 527) % 12);
    }
    if (id >= 719 && id <= 742)
    {
        const int r = (id - 719) / 12;
        return "Return " + juce::String (r + 1) + effectText (0, truncToInt (22.0f + value (834 + r)), (id - 719) % 12);
    }
    if (id >= 743 && id <= 766)
    {
        const int m = (id - 743) / 12;
        return "Master FX " + juce::String (m + 1) + effectText (0, truncToInt (22.0f + value (832 + m)), (id - 743) % 12);
    }
    if (id >= 768 && id <= 815)
        return channelName ((id - 768) % 16) + " Param " + juce::String ((id - 768) / 16 + 1) + " ";
    if ((id >= 1010 && id <= 1489) || (id >= 1506 && id <= 1601)) return {};
    if (id == 1637) return "Soft Clip";
    if (id == 2410) return "Follow Mode";
    if (id == 2413) return "Quantize Record";
    if (id == 2414) return "Filter Mode";
    if (id == 2415) return "Slicer Mode";
    if (id == 2416) return "Roller Mode";
    if (id >= 2463 && id <= 2478) return channelName (id - 2463) + " Trig";
    if (id >= 2479 && id <= 2482) return "Bank " + juce::String::charToString (static_cast<juce::juce_wchar> (id - 2414));
    if (id >= 2483 && id <= 2498) return "Pattern " + juce::String (id - 2482);
    if (id == 2539) return selectedName() + " Volume";
    if (id == 2540) return selectedName() + " Panning";
    if (id == 2541) return selectedName() + " Cutoff";
    if (id == 2542) return selectedName() + " Resonance";
    if (id == 2543) return selectedName() + sendText (1);
    if (id == 2544) return selectedName() + sendText (2);
    if (id == 2545) return "Show Instruments";
    if (id >= 2547 && id <= 2554) return "Pad " + juce::String (id - 2546) + "\nPress (Mute/Solo/Select)";
    switch (id)
    {
        case 2560: return "Accent Mode";
        case 2561: return "Current Steps";
        case 2563: return "Pattern Resolution";
        case 2564: return "Pattern Length";
        case 2566: return "Song Mode";
        case 2572: case 2573: return "Roller";
        case 2575: return "Metronome";
        case 3215: return "Tavik Controller";
        case 3246: return "Tempo";
        case 3249: return "BPM Speed";
        case 3257: return "Full Velo";
        case 3258: return "TUNE Mode";
        case 3259: return "Tune Offset";
        case 3261: return "Roller Effect";
        default: break;
    }
    if (id >= 0 && id < kHostParameterCount)
        return "Unused " + juce::String (id);
    return {};
}

// ---------------------------------------------------------------- program block layout

int programChunkOffset (int slot) noexcept
{
    if (slot < 0 || slot > 54)
        return -1;
    int offset = kModuleSlotCount * static_cast<int> (sizeof (void*));
    for (int s = 0; s < slot; ++s)
        offset += getModuleEngineStateSize (moduleTypeOfSlot (s));
    return offset;
}

void initProgramChunkPointers (void* block) noexcept
{
    if (block == nullptr)
        return;
    auto** table = static_cast<void**> (block);
    auto* bytes = static_cast<unsigned char*> (block);
    for (int slot = 0; slot <= 54; ++slot)
        table[slot] = bytes + programChunkOffset (slot);
}

} // namespace KORVANE_TAVIK_LOWBREL
