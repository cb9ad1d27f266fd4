#include "library/KorvaneFindFolder.h"

#include "platform/XdgFolders.h"

namespace KORVANE_TAVIK_LOWBREL
{

KorvaneFindFolder* KorvaneFindFolder::sInstance = nullptr;

KorvaneFindFolder* KorvaneFindFolder::createInstance()
{
    if (sInstance == nullptr)
        sInstance = new KorvaneFindFolder();
    return sInstance;
}

KorvaneFindFolder* KorvaneFindFolder::getInstance()
{
    return createInstance();
}

void KorvaneFindFolder::deleteInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

bool KorvaneFindFolder::hasInstance() noexcept
{
    return sInstance != nullptr;
}

KorvaneFindFolder::KorvaneFindFolder()
    : mSettingsFolder (XdgFolders::settingsFolder())
{
}

KorvaneFindFolder::~KorvaneFindFolder()
{
    XdgFolders::deletePrivateTempFolder (mTempFolder);
}

juce::File KorvaneFindFolder::getTempFolder()
{
    if (mTempFolder == juce::File() || ! mTempFolder.isDirectory())
        mTempFolder = XdgFolders::createPrivateTempFolder();
    return mTempFolder;
}

} // namespace KORVANE_TAVIK_LOWBREL
