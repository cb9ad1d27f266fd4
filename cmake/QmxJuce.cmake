# JUCE from Debian's juce-modules-source (7.0.5).
#
# qmx_juce_core / qmx_juce: the JUCE modules compiled once, as static
# libraries, for the engine, the tools, the tests and the benchmarks.
# qmx_juce_headers: the include path and configuration of those compiles,
# for our own libraries, which are also linked into the plug-in (the plug-in
# compiles the modules itself with its client definitions, so our libraries
# must see exactly the same configuration).
find_package(PkgConfig REQUIRED)

# Every target compiles JUCE from one copy of the module tree, generated in
# the build folder with two changes: the VST wrapper's audio path (below),
# and this one: an AudioBuffer keeps up to 63
# channel pointers in place (JUCE keeps 31). The VST wrapper wraps the host's
# 34 channels in an AudioBuffer on every call, and with 31 that allocates on
# the audio thread. The change alters the class layout, so nothing may
# compile against the shipped tree: JUCE's CMake package is therefore not
# loaded as a whole (it declares its modules from the shipped tree); its
# functions are, and the modules are declared from the copy.
set(QMX_JUCE_SHIPPED_DIR /usr/share/juce/modules)
set(QMX_JUCE_MODULES_DIR ${CMAKE_BINARY_DIR}/juce-modules)
set(QMX_JUCE_BUFFER_HEADER juce_audio_basics/buffers/juce_AudioSampleBuffer.h)
set(QMX_JUCE_VST_WRAPPER juce_audio_plugin_client/VST/juce_VST_Wrapper.cpp)
file(COPY ${QMX_JUCE_SHIPPED_DIR}/ DESTINATION ${QMX_JUCE_MODULES_DIR}
    PATTERN juce_AudioSampleBuffer.h EXCLUDE PATTERN juce_VST_Wrapper.cpp EXCLUDE
    PATTERN juce_XmlDocument.cpp EXCLUDE)
file(READ ${QMX_JUCE_SHIPPED_DIR}/${QMX_JUCE_BUFFER_HEADER} QMX_JUCE_BUFFER_TEXT)
string(REPLACE "Type* preallocatedChannelSpace[32];" "Type* preallocatedChannelSpace[64];"
    QMX_JUCE_BUFFER_PATCHED "${QMX_JUCE_BUFFER_TEXT}")
if(QMX_JUCE_BUFFER_PATCHED STREQUAL QMX_JUCE_BUFFER_TEXT)
    message(FATAL_ERROR "${QMX_JUCE_BUFFER_HEADER}: the channel pointer array was not found; check the JUCE version")
endif()
# Written only when it changes, so a reconfigure does not rebuild JUCE.
set(QMX_JUCE_BUFFER_OLD "")
if(EXISTS ${QMX_JUCE_MODULES_DIR}/${QMX_JUCE_BUFFER_HEADER})
    file(READ ${QMX_JUCE_MODULES_DIR}/${QMX_JUCE_BUFFER_HEADER} QMX_JUCE_BUFFER_OLD)
endif()
if(NOT QMX_JUCE_BUFFER_OLD STREQUAL QMX_JUCE_BUFFER_PATCHED)
    file(WRITE ${QMX_JUCE_MODULES_DIR}/${QMX_JUCE_BUFFER_HEADER} "${QMX_JUCE_BUFFER_PATCHED}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QMX_JUCE_SHIPPED_DIR}/${QMX_JUCE_BUFFER_HEADER})
# The XML parser is mended in the copy as well.
include(QmxJuceXmlPatch)

# The VST wrapper's audio path, for hosts that call it out of order and for
# an audio thread that must never wait:
# - processReplacing while suspended, before the resume, or with more frames
#   than declared renders silence (the suspend frees the channel array the
#   call writes into; the temporary channels hold the declared frames; a
#   resume from the audio thread would prepare there);
# - the block runs without the processor's callback lock (the processor
#   holds its engine for loads itself, without making the audio thread wait);
# - a host's setParameter sets the value without the listener round trip
#   (its locks, and a thread-local flag first made on the calling thread):
#   the processor tells its views itself, and the host set the value.
# - the output channels past the inputs are not cleared before the block:
#   the processor writes every channel of every block itself (what sounds
#   copied, the rest cleared), so each was written twice.
file(READ ${QMX_JUCE_SHIPPED_DIR}/${QMX_JUCE_VST_WRAPPER} QMX_JUCE_WRAPPER_TEXT)
set(QMX_JUCE_WRAPPER_PATCHED "${QMX_JUCE_WRAPPER_TEXT}")
function(qmx_patch_wrapper old new)
    string(FIND "${QMX_JUCE_WRAPPER_PATCHED}" "${old}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${QMX_JUCE_VST_WRAPPER}: a patched passage was not found; check the JUCE version")
    endif()
    string(REPLACE "${old}" "${new}" result "${QMX_JUCE_WRAPPER_PATCHED}")
    set(QMX_JUCE_WRAPPER_PATCHED "${result}" PARENT_SCOPE)
endfunction()
qmx_patch_wrapper("        const bool isMidiEffect = processor->isMidiEffect();

        if (firstProcessCallback)"
"        const bool isMidiEffect = processor->isMidiEffect();

        if (! isProcessing || tmpBuffers.channels == nullptr || numSamples < 0 || numSamples > blockSize)
        {
            for (int i = 0; i < vstEffect.numOutputs; ++i)
                if (outputs != nullptr && outputs[i] != nullptr)
                    FloatVectorOperations::clear (outputs[i], jmax (0, (int) numSamples));
            midiEvents.clear();
            return;
        }

        if (firstProcessCallback)")
qmx_patch_wrapper("            const ScopedLock sl (processor->getCallbackLock());

            if (processor->isSuspended())"
"            if (processor->isSuspended())")
qmx_patch_wrapper("                    if (i < numIn)
                    {
                        if (chan != inputs[i])
                            memcpy (chan, inputs[i], (size_t) numSamples * sizeof (FloatType));
                    }
                    else
                    {
                        FloatVectorOperations::clear (chan, numSamples);
                    }"
"                    if (i < numIn)
                    {
                        if (chan != inputs[i])
                            memcpy (chan, inputs[i], (size_t) numSamples * sizeof (FloatType));
                    }")
qmx_patch_wrapper("        if (auto* param = juceParameters.getParamForIndex (index))
            setValueAndNotifyIfChanged (*param, value);"
"        if (auto* param = juceParameters.getParamForIndex (index))
            param->setValue (value);")
# - effClose with the editor still open (a host closing on exit): the editor
#   holds the host-driven event loop, so deleting it there restarted the
#   plug-in's message thread from inside the editor's destructor, and that
#   thread painted the window while it was being taken down (a crash in
#   about half the runs). The call holds the loop itself, as effEditClose
#   does, so the thread restarts only once the editor is gone.
# - The same from a thread of the host's own: the editor is the host GUI
#   thread's, which runs the plug-in's messages only inside its calls. The
#   wrapper's destructor waited for the next one without a bound, so a host
#   whose GUI thread waits for its closing thread hung for ever. The close
#   waits for that thread's next call (a host idling another editor of the
#   plug-in) and deletes the editor while it holds that thread; after 2 s
#   without one, the host has handed the plug-in over, and the closing
#   thread runs the plug-in's messages itself while the editor goes.
qmx_patch_wrapper("        stopTimer();

        if (MessageManager::getInstance()->isThisTheMessageThread())
            deleteEditor (false);

        return 0;"
"        stopTimer();

       #if JUCE_LINUX || JUCE_BSD
        if (editorComp != nullptr)
        {
            SharedResourcePointer<HostDrivenEventLoop> hostDrivenEventLoop;
            if (MessageManager::getInstance()->isThisTheMessageThread())
            {
                deleteEditor (false);
                return 0;
            }
            MessageManager::Lock guiThread;
            std::mutex settling;
            std::condition_variable settled;
            bool answered = false;
            std::thread giveUp ([&]
            {
                std::unique_lock<std::mutex> hold (settling);
                if (! settled.wait_for (hold, std::chrono::seconds (2), [&] { return answered; }))
                    guiThread.abort();
            });
            const bool held = guiThread.tryEnter();
            {
                const std::lock_guard<std::mutex> hold (settling);
                answered = true;
            }
            settled.notify_one();
            giveUp.join();
            if (! held)
                MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            deleteEditor (false);
            return 0;
        }
       #endif

        if (MessageManager::getInstance()->isThisTheMessageThread())
            deleteEditor (false);

        return 0;")
# - the host's output pointers are checked for a channel given twice only
#   when they differ from the last call's (the check compares every channel
#   with every one before it), and the temporaries are copied back only when
#   there are any: with the last call's pointers and no temporary, a call
#   takes each output as its channel.
qmx_patch_wrapper("        HeapBlock<FloatType*> channels;
        Array<FloatType*> tempChannels;  // see note in processReplacing()"
"        HeapBlock<FloatType*> channels;
        Array<FloatType*> tempChannels;  // see note in processReplacing()
        FloatType* checkedOutputs[64] {};
        int numCheckedOutputs = 0;
        bool hasTempChannels = false;")
qmx_patch_wrapper("            tempChannels.clear();
        }"
"            tempChannels.clear();
            numCheckedOutputs = 0;
            hasTempChannels = false;
        }")
qmx_patch_wrapper("                int i;
                for (i = 0; i < numOut; ++i)
                {"
"                const bool outputsChecked = numOut == tmpBuffers.numCheckedOutputs
                                            && std::equal (outputs, outputs + numOut, tmpBuffers.checkedOutputs);
                int i = 0;
                if (outputsChecked && ! tmpBuffers.hasTempChannels)
                {
                    for (; i < numOut; ++i)
                    {
                        if (i < numIn && outputs[i] != inputs[i])
                            memcpy (outputs[i], inputs[i], (size_t) numSamples * sizeof (FloatType));
                        tmpBuffers.channels[i] = outputs[i];
                    }
                }
                for (; i < numOut; ++i)
                {")
qmx_patch_wrapper("                            chan = new FloatType [(size_t) blockSize * 2];
                            tmpBuffers.tempChannels.set (i, chan);"
"                            chan = new FloatType [(size_t) blockSize * 2];
                            tmpBuffers.tempChannels.set (i, chan);
                            tmpBuffers.hasTempChannels = true;")
qmx_patch_wrapper("                for (; i < numIn; ++i)
                    tmpBuffers.channels[i] = inputs[i];"
"                if (! outputsChecked && numOut <= (int) std::size (tmpBuffers.checkedOutputs))
                {
                    std::copy (outputs, outputs + numOut, tmpBuffers.checkedOutputs);
                    tmpBuffers.numCheckedOutputs = numOut;
                }

                for (; i < numIn; ++i)
                    tmpBuffers.channels[i] = inputs[i];")
qmx_patch_wrapper("                for (i = 0; i < numOut; ++i)
                    if (auto* chan = tmpBuffers.tempChannels.getUnchecked(i))"
"                for (i = 0; tmpBuffers.hasTempChannels && i < numOut; ++i)
                    if (auto* chan = tmpBuffers.tempChannels.getUnchecked(i))")
set(QMX_JUCE_WRAPPER_OLD "")
if(EXISTS ${QMX_JUCE_MODULES_DIR}/${QMX_JUCE_VST_WRAPPER})
    file(READ ${QMX_JUCE_MODULES_DIR}/${QMX_JUCE_VST_WRAPPER} QMX_JUCE_WRAPPER_OLD)
endif()
if(NOT QMX_JUCE_WRAPPER_OLD STREQUAL QMX_JUCE_WRAPPER_PATCHED)
    file(WRITE ${QMX_JUCE_MODULES_DIR}/${QMX_JUCE_VST_WRAPPER} "${QMX_JUCE_WRAPPER_PATCHED}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QMX_JUCE_SHIPPED_DIR}/${QMX_JUCE_VST_WRAPPER})

find_path(QMX_JUCE_CMAKE_DIR JUCEModuleSupport.cmake
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-7.0.5 /usr/lib/cmake/JUCE-7.0.5
    NO_DEFAULT_PATH REQUIRED)
include(${QMX_JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake)
include(${QMX_JUCE_CMAKE_DIR}/JUCEUtils.cmake)
if(NOT TARGET juce::juceaide)
    add_executable(juce::juceaide IMPORTED)
    set_target_properties(juce::juceaide PROPERTIES
        IMPORTED_LOCATION /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/juce/juceaide)
endif()
set(JUCE_MODULES_DIR ${QMX_JUCE_MODULES_DIR} CACHE INTERNAL "The path to JUCE modules")

set(QMX_JUCE_CORE_MODULES juce_core)
# The upper modules the system, the GUI and the plug-in client use, in the
# order they depend on each other. Each one costs a large compile in every
# build configuration, so a module is listed only once the code uses it
# (juce_gui_extra is what juce_audio_processors needs).
set(QMX_JUCE_UPPER_MODULES
    juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors)
foreach(module IN LISTS QMX_JUCE_CORE_MODULES QMX_JUCE_UPPER_MODULES ITEMS juce_audio_plugin_client)
    juce_add_module(${QMX_JUCE_MODULES_DIR}/${module} ALIAS_NAMESPACE juce)
endforeach()

# Configuration shared by every compile of JUCE headers and sources.
set(QMX_JUCE_CONFIG
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_JACK=0
    JUCE_ALSA=1
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_ARA=0
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XSHM=1
    JUCE_USE_XRENDER=0
    JUCE_USE_XCURSOR=1
    $<IF:$<CONFIG:Debug>,DEBUG=1;_DEBUG=1,NDEBUG=1;_NDEBUG=1>)

# The framework headers a precompiled header holds for the code that sees
# the upper modules (the system, the GUI and their tests).
set(QMX_JUCE_PCH_HEADERS
    <juce_core/juce_core.h> <juce_events/juce_events.h> <juce_data_structures/juce_data_structures.h>
    <juce_graphics/juce_graphics.h> <juce_gui_basics/juce_gui_basics.h>
    <juce_audio_basics/juce_audio_basics.h> <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_devices/juce_audio_devices.h> <juce_audio_processors/juce_audio_processors.h>)

add_library(qmx_juce_headers INTERFACE)
target_include_directories(qmx_juce_headers SYSTEM INTERFACE ${QMX_JUCE_MODULES_DIR})
target_compile_definitions(qmx_juce_headers INTERFACE ${QMX_JUCE_CONFIG})
foreach(module IN LISTS QMX_JUCE_CORE_MODULES QMX_JUCE_UPPER_MODULES)
    target_compile_definitions(qmx_juce_headers INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
# Only the GUI-free engine may use this one: it has juce_core alone.
add_library(qmx_juce_core_headers INTERFACE)
target_include_directories(qmx_juce_core_headers SYSTEM INTERFACE ${QMX_JUCE_MODULES_DIR})
target_compile_definitions(qmx_juce_core_headers INTERFACE ${QMX_JUCE_CONFIG} JUCE_MODULE_AVAILABLE_juce_core=1)

find_package(Threads REQUIRED)
# QMX_JUCE_PREBUILT: a normal build folder whose compiled framework libraries
# an AddressSanitizer build links instead of compiling the framework again
# under the sanitizer. Its runtime allows code built without it; only our
# own code is checked, as before. ThreadSanitizer must see every access, so
# its build compiles the framework itself.
set(QMX_JUCE_PREBUILT "" CACHE PATH "Normal build folder whose framework libraries an address sanitizer build links")
if(QMX_JUCE_PREBUILT)
    if(NOT QMX_SANITIZE STREQUAL "address")
        message(FATAL_ERROR "QMX_JUCE_PREBUILT is for the address sanitizer build only")
    endif()
    foreach(library qmx_juce_core qmx_juce)
        if(NOT EXISTS ${QMX_JUCE_PREBUILT}/lib${library}.a)
            message(FATAL_ERROR "QMX_JUCE_PREBUILT: ${QMX_JUCE_PREBUILT}/lib${library}.a is not built")
        endif()
    endforeach()
endif()

# QMX_JUCE_UNINSTRUMENTED_FROM: a normal build folder whose compiled
# framework modules a ThreadSanitizer build links for the modules in which no
# thread of ours meets another: the pictures and their drawing, the
# components and windows (the message thread's alone), the GL context, the
# audio file formats and devices. Decoding pictures and blending pixels a
# byte at a time instrumented were most of every view suite's run there, and
# compiling them again a third of the build. The core, the message loop and
# its locks and timers, the value trees, the audio buffers and the processor
# base stay instrumented: threads of ours meet in them.
set(QMX_JUCE_UNINSTRUMENTED_FROM "" CACHE PATH "Normal build folder whose framework modules without shared threads a thread sanitizer build links")
set(QMX_JUCE_UNINSTRUMENTED juce_graphics juce_gui_basics juce_gui_extra juce_audio_devices juce_audio_formats)
if(QMX_JUCE_UNINSTRUMENTED_FROM)
    if(NOT QMX_SANITIZE STREQUAL "thread")
        message(FATAL_ERROR "QMX_JUCE_UNINSTRUMENTED_FROM is for the thread sanitizer build only")
    endif()
    foreach(object qmx_juce_opengl.dir/juce-modules/juce_opengl/juce_opengl.cpp.o)
        if(NOT EXISTS ${QMX_JUCE_UNINSTRUMENTED_FROM}/CMakeFiles/${object})
            message(FATAL_ERROR "QMX_JUCE_UNINSTRUMENTED_FROM: ${QMX_JUCE_UNINSTRUMENTED_FROM}/CMakeFiles/${object} is not built")
        endif()
    endforeach()
    foreach(module IN LISTS QMX_JUCE_UNINSTRUMENTED)
        if(NOT EXISTS ${QMX_JUCE_UNINSTRUMENTED_FROM}/CMakeFiles/qmx_juce.dir/juce-modules/${module}/${module}.cpp.o)
            message(FATAL_ERROR "QMX_JUCE_UNINSTRUMENTED_FROM: the ${module} object is not built there")
        endif()
    endforeach()
endif()

# An imported library takes usage requirements only.
if(QMX_JUCE_PREBUILT)
    set(QMX_JUCE_USAGE INTERFACE)
else()
    set(QMX_JUCE_USAGE PUBLIC)
endif()

function(qmx_juce_library name)
    if(QMX_JUCE_PREBUILT)
        add_library(${name} STATIC IMPORTED GLOBAL)
        set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${QMX_JUCE_PREBUILT}/lib${name}.a)
    else()
        add_library(${name} STATIC ${ARGN})
    endif()
endfunction()

qmx_juce_library(qmx_juce_core ${QMX_JUCE_MODULES_DIR}/juce_core/juce_core.cpp)
target_link_libraries(qmx_juce_core ${QMX_JUCE_USAGE} qmx_juce_core_headers Threads::Threads ${CMAKE_DL_LIBS} rt)
# Line tables are enough to read a backtrace through the framework; its full
# debug information made its compiles and every link much slower.
set(QMX_JUCE_DEBUG_INFO ${QMX_LINE_TABLES_ONLY})
if(NOT QMX_JUCE_PREBUILT)
    target_compile_options(qmx_juce_core PRIVATE ${QMX_JUCE_DEBUG_INFO})
endif()
pkg_check_modules(QMX_ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(qmx_juce_core ${QMX_JUCE_USAGE} PkgConfig::QMX_ZLIB)

if(QMX_BUILD_SYSTEM)
    # Hosting VST2 plug-ins (our test host) needs the fst headers with a sized
    # speaker array: JUCE 7.0.5's hosting code allocates VstSpeakerArrangement
    # by sizeof and then writes eight speakers into it, which the shipped
    # flexible array member leaves no room for. Copy the headers at configure
    # time and size the array; the system headers stay untouched.
    set(QMX_FST_HOST_DIR ${CMAKE_BINARY_DIR}/fst-host)
    file(READ /usr/include/pluginterfaces/vst2.x/fst.h QMX_FST_TEXT)
    string(REPLACE "t_fstSpeakerProperties speakers[];" "t_fstSpeakerProperties speakers[8];"
        QMX_FST_SIZED "${QMX_FST_TEXT}")
    if(QMX_FST_SIZED STREQUAL QMX_FST_TEXT)
        message(FATAL_ERROR "fst.h: the speaker array declaration was not found; check the fst-dev version")
    endif()
    # Its notes to its own authors (#warning lines) are dropped from the copy.
    string(REGEX REPLACE "\n[ \t]*#[ \t]*warning[^\n]*" "\n" QMX_FST_SIZED "${QMX_FST_SIZED}")
    file(WRITE ${QMX_FST_HOST_DIR}/pluginterfaces/vst2.x/fst.h "${QMX_FST_SIZED}")
    foreach(header aeffect.h aeffectx.h)
        file(COPY /usr/include/pluginterfaces/vst2.x/${header}
            DESTINATION ${QMX_FST_HOST_DIR}/pluginterfaces/vst2.x)
    endforeach()

    set(QMX_JUCE_UPPER_SOURCES)
    foreach(module IN LISTS QMX_JUCE_UPPER_MODULES)
        if(QMX_JUCE_UNINSTRUMENTED_FROM AND module IN_LIST QMX_JUCE_UNINSTRUMENTED)
            list(APPEND QMX_JUCE_UPPER_SOURCES ${QMX_JUCE_UNINSTRUMENTED_FROM}/CMakeFiles/qmx_juce.dir/juce-modules/${module}/${module}.cpp.o)
        else()
            list(APPEND QMX_JUCE_UPPER_SOURCES ${QMX_JUCE_MODULES_DIR}/${module}/${module}.cpp)
        endif()
    endforeach()
    qmx_juce_library(qmx_juce ${QMX_JUCE_UPPER_SOURCES})
    target_link_libraries(qmx_juce ${QMX_JUCE_USAGE} qmx_juce_headers qmx_juce_core)
    pkg_check_modules(QMX_SYSLIBS REQUIRED IMPORTED_TARGET alsa freetype2 libpng libjpeg)
    target_link_libraries(qmx_juce ${QMX_JUCE_USAGE} PkgConfig::QMX_SYSLIBS)
    # OpenGL for the cover flow only, compiled apart so the other modules'
    # compiles (and the plug-in's) stay as they are; on Linux the module's
    # availability macro changes nothing in the other modules.
    if(QMX_JUCE_UNINSTRUMENTED_FROM)
        qmx_juce_library(qmx_juce_opengl ${QMX_JUCE_UNINSTRUMENTED_FROM}/CMakeFiles/qmx_juce_opengl.dir/juce-modules/juce_opengl/juce_opengl.cpp.o)
    else()
        qmx_juce_library(qmx_juce_opengl ${QMX_JUCE_MODULES_DIR}/juce_opengl/juce_opengl.cpp)
    endif()
    pkg_check_modules(QMX_GL REQUIRED IMPORTED_TARGET gl)
    target_link_libraries(qmx_juce_opengl ${QMX_JUCE_USAGE} qmx_juce PkgConfig::QMX_GL)
    if(NOT QMX_JUCE_PREBUILT)
        target_compile_options(qmx_juce_opengl PRIVATE -w ${QMX_JUCE_DEBUG_INFO})
    endif()
    if(NOT QMX_JUCE_PREBUILT)
        target_include_directories(qmx_juce PRIVATE ${QMX_FST_HOST_DIR})
        # Only the test host needs to load VST2 plug-ins (its target declares
        # it too); the plug-in links the same library and never hosts.
        target_compile_definitions(qmx_juce PRIVATE JUCE_PLUGINHOST_VST=1)
        target_compile_options(qmx_juce PRIVATE -w ${QMX_JUCE_DEBUG_INFO})
    endif()
endif()
