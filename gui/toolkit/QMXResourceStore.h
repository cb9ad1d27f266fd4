#pragma once

#include "gui/toolkit/QMXEmbeddedArtwork.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** The pictures compiled into the program, by resource id (0-283) and entry
    index (one entry per skin variant; the views show `imageVariantIndex`).
    Building registers every entry and decodes nothing; the first request of
    an id decodes all of its entries through the framework's image cache, so
    pictures that share bytes share one decoded image. Message thread only. */
class QMXResourceStore
{
public:
    /** Builds the store on the first call, then returns the same object. */
    static QMXResourceStore* getInstance();
    static bool hasInstance() noexcept;
    /** Drops every decoded image and frees the store; nothing without one. */
    static void deleteInstance();

    /** Null and 0 for an id never registered or an index past its entries. */
    const void* getResourceData (int id, int index) const noexcept;
    int getResourceSize (int id, int index) const noexcept;
    /** The decoded picture, or null (unknown id or index, undecodable bytes).
        The image stays owned by the store until it is deleted. */
    juce::Image* getResourceImage (int id, int index);

    int getEntryCount (int id) const noexcept;
    /** How many entries of the id have been decoded so far: each is decoded
        at its own first request. */
    int getDecodedCount (int id) const noexcept;

private:
    QMXResourceStore();
    const ResourceEntry* findEntry (int id, int index) const noexcept;

    std::map<int, std::vector<std::unique_ptr<ResourceEntry>>> mEntries;
    std::map<int, std::vector<juce::Image>> mImages;
};

inline QMXResourceStore* getResourceStore() { return QMXResourceStore::getInstance(); }
inline void deleteResourceStore() { QMXResourceStore::deleteInstance(); }
/** The skin variant the editor shows: the entry index views pass. */
constexpr int imageVariantIndex() noexcept { return 2; }

} // namespace KORVANE_TAVIK_LOWBREL
