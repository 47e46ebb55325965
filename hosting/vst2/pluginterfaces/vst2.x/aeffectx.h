// Part of Orvane VST Host, GPL-3.0-or-later; written from the published binary interface.
//
// The VST 2.x extensions, as far as JUCE 7.0.5's VST2 host code uses them:
// MIDI events, transport time, pin and speaker descriptions, plugin
// categories, and the opcodes added after the first 25.
//
// Like aeffect.h, this is included inside `namespace Vst2 { ... }` and so
// includes nothing but aeffect.h.

#ifndef ORVANE_VST2_AEFFECTX_H
#define ORVANE_VST2_AEFFECTX_H

#include "aeffect.h"

#pragma pack(push, 8)

//==============================================================================
// Events (effProcessEvents from host to plugin, audioMasterProcessEvents back).

enum : VstInt32
{
    kVstMidiType  = 1,
    kVstSysExType = 6
};

/** The common head of every event; `type` says which struct it really is. */
struct VstEvent
{
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;    // offset in samples into the current block
    VstInt32 flags;
    char data[16];
};

/** A list of events. `events` really holds numEvents pointers: senders
    allocate the block larger than this declaration (JUCE allocates
    20 + n pointer-sizes, which covers the 16-byte head on 64-bit). */
struct VstEvents
{
    VstInt32 numEvents;
    VstIntPtr reserved;      // zero
    VstEvent* events[2];
};

struct VstMidiEvent
{
    VstInt32 type;           // kVstMidiType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];        // 1 to 3 MIDI bytes, the rest zero
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstMidiSysexEvent
{
    VstInt32 type;           // kVstSysExType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 dumpBytes;
    VstIntPtr resvd1;
    char* sysexDump;
    VstIntPtr resvd2;
};

//==============================================================================
// Transport time, answered by the host to audioMasterGetTime.

enum VstSmpteFrameRate : VstInt32
{
    kVstSmpte24fps    = 0,
    kVstSmpte25fps    = 1,
    kVstSmpte2997fps  = 2,
    kVstSmpte30fps    = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps   = 5,
    // 6 and 7 are the film rates, which JUCE never reports.
    kVstSmpte239fps   = 10,
    kVstSmpte249fps   = 11,
    kVstSmpte599fps   = 12,
    kVstSmpte60fps    = 13
};

// Bits of VstTimeInfo::flags: transport state, then which fields are valid.
enum : VstInt32
{
    kVstTransportChanged     = 1 << 0,
    kVstTransportPlaying     = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording   = 1 << 3,
    kVstAutomationWriting    = 1 << 6,
    kVstAutomationReading    = 1 << 7,
    kVstNanosValid           = 1 << 8,
    kVstPpqPosValid          = 1 << 9,
    kVstTempoValid           = 1 << 10,
    kVstBarsValid            = 1 << 11,
    kVstCyclePosValid        = 1 << 12,
    kVstTimeSigValid         = 1 << 13,
    kVstSmpteValid           = 1 << 14
};

struct VstTimeInfo
{
    double samplePos;            //  0
    double sampleRate;           //  8
    double nanoSeconds;          // 16
    double ppqPos;               // 24
    double tempo;                // 32
    double barStartPos;          // 40
    double cycleStartPos;        // 48
    double cycleEndPos;          // 56
    VstInt32 timeSigNumerator;   // 64
    VstInt32 timeSigDenominator; // 68
    VstInt32 smpteOffset;        // 72
    VstInt32 smpteFrameRate;     // 76  a VstSmpteFrameRate value
    VstInt32 samplesToNextClock; // 80
    VstInt32 flags;              // 84
};

//==============================================================================
// Plugin categories (effGetPlugCategory). The fixed underlying type makes any
// value a plugin returns a valid VstPlugCategory; JUCE's switch names each one.
enum VstPlugCategory : VstInt32
{
    kPlugCategUnknown = 0,
    kPlugCategEffect,
    kPlugCategSynth,
    kPlugCategAnalysis,
    kPlugCategMastering,
    kPlugCategSpacializer,
    kPlugCategRoomFx,
    kPlugSurroundFx,
    kPlugCategRestoration,
    kPlugCategOfflineProcess,
    kPlugCategShell,
    kPlugCategGenerator,
    kPlugCategMaxCount
};

// Sample precision for effSetProcessPrecision.
enum : VstInt32
{
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1
};

//==============================================================================
// Pins (effGetInputProperties / effGetOutputProperties).

// Buffer sizes inside VstPinProperties and VstSpeakerProperties.
enum : VstInt32
{
    kVstMaxNameLen       = 64,
    kVstMaxLabelLen      = 64,
    kVstMaxShortLabelLen = 8
};

enum : VstInt32
{
    kVstPinIsStereo   = 1 << 1,
    kVstPinUseSpeaker = 1 << 2
};

struct VstPinProperties
{
    char label[kVstMaxLabelLen];           //  0
    VstInt32 flags;                        // 64  kVstPin* bits
    VstInt32 arrangementType;              // 68  a kSpeakerArr* value
    char shortLabel[kVstMaxShortLabelLen]; // 72
    char future[48];                       // 80
};

//==============================================================================
// Speakers (effSetSpeakerArrangement / effGetSpeakerArrangement).

enum : VstInt32
{
    kSpeakerArrUserDefined     = -2,
    kSpeakerArrEmpty           = -1,
    kSpeakerArrMono            = 0,
    kSpeakerArrStereo          = 1,
    kSpeakerArrStereoSurround  = 2,
    kSpeakerArrStereoCenter    = 3,
    kSpeakerArrStereoSide      = 4,
    kSpeakerArrStereoCLfe      = 5,
    kSpeakerArr30Cine          = 6,
    kSpeakerArr30Music         = 7,
    kSpeakerArr31Cine          = 8,
    kSpeakerArr31Music         = 9,
    kSpeakerArr40Cine          = 10,
    kSpeakerArr40Music         = 11,
    kSpeakerArr41Cine          = 12,
    kSpeakerArr41Music         = 13,
    kSpeakerArr50              = 14,
    kSpeakerArr51              = 15,
    kSpeakerArr60Cine          = 16,
    kSpeakerArr60Music         = 17,
    kSpeakerArr61Cine          = 18,
    kSpeakerArr61Music         = 19,
    kSpeakerArr70Cine          = 20,
    kSpeakerArr70Music         = 21,
    kSpeakerArr71Cine          = 22,
    kSpeakerArr71Music         = 23,
    kSpeakerArr80Cine          = 24,
    kSpeakerArr80Music         = 25,
    kSpeakerArr81Cine          = 26,
    kSpeakerArr81Music         = 27,
    kSpeakerArr102             = 28
};

// Values of VstSpeakerProperties::type.
enum : VstInt32
{
    kSpeakerL    = 1,
    kSpeakerR    = 2,
    kSpeakerC    = 3,
    kSpeakerLfe  = 4,
    kSpeakerLs   = 5,
    kSpeakerRs   = 6,
    kSpeakerLc   = 7,
    kSpeakerRc   = 8,
    kSpeakerS    = 9,
    kSpeakerSl   = 10,
    kSpeakerSr   = 11,
    kSpeakerTm   = 12,
    kSpeakerTfl  = 13,
    kSpeakerTfc  = 14,
    kSpeakerTfr  = 15,
    kSpeakerTrl  = 16,
    kSpeakerTrc  = 17,
    kSpeakerTrr  = 18,
    kSpeakerLfe2 = 19
};

struct VstSpeakerProperties
{
    float azimuth;               //  0
    float elevation;             //  4
    float radius;                //  8
    float reserved;              // 12
    char name[kVstMaxNameLen];   // 16
    VstInt32 type;               // 80  a kSpeaker* value
    char future[28];             // 84
};

/** A speaker arrangement with room for eight speakers inline. Arrangements
    of more channels are made by allocating the block longer, so code sizes
    them as sizeof (VstSpeakerArrangement) plus the speakers beyond the
    eighth; JUCE 7 does exactly that. Declaring `speakers` as a flexible
    array would shrink sizeof by 8 speakers and make every such block too
    short: keep the 8. */
struct VstSpeakerArrangement
{
    VstInt32 type;                       // 0  a kSpeakerArr* value
    VstInt32 numChannels;                // 4
    VstSpeakerProperties speakers[8];    // 8
};

//==============================================================================
// Dispatcher opcodes after the first 25 (see aeffect.h). Gaps are opcodes
// JUCE never sends.
enum : VstInt32
{
    effProcessEvents         = 25,
    effCanBeAutomated        = 26,
    effGetProgramNameIndexed = 29,
    effConnectInput          = 31,
    effConnectOutput         = 32,
    effGetInputProperties    = 33,
    effGetOutputProperties   = 34,
    effGetPlugCategory       = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass             = 44,
    effGetEffectName         = 45,
    effGetVendorString       = 47,
    effGetProductString      = 48,
    effGetVendorVersion      = 49,
    effVendorSpecific        = 50,
    effCanDo                 = 51,
    effGetTailSize           = 52,
    effIdle                  = 53,
    effKeysRequired          = 57,
    effGetSpeakerArrangement = 69,
    effShellGetNextPlugin    = 70,
    effStartProcess          = 71,
    effStopProcess           = 72,
    effSetProcessPrecision   = 77
};

// Host callback opcodes after the first five (see aeffect.h); 5 is unused.
// JUCE answers or ignores each of these, so all are declared.
enum : VstInt32
{
    audioMasterWantMidi                    = 6,
    audioMasterGetTime                     = 7,
    audioMasterProcessEvents               = 8,
    audioMasterSetTime                     = 9,
    audioMasterTempoAt                     = 10,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterGetParameterQuantization    = 12,
    audioMasterIOChanged                   = 13,
    audioMasterNeedIdle                    = 14,
    audioMasterSizeWindow                  = 15,
    audioMasterGetSampleRate               = 16,
    audioMasterGetBlockSize                = 17,
    audioMasterGetInputLatency             = 18,
    audioMasterGetOutputLatency            = 19,
    audioMasterGetPreviousPlug             = 20,
    audioMasterGetNextPlug                 = 21,
    audioMasterWillReplaceOrAccumulate     = 22,
    audioMasterGetCurrentProcessLevel      = 23,
    audioMasterGetAutomationState          = 24,
    audioMasterOfflineStart                = 25,
    audioMasterOfflineRead                 = 26,
    audioMasterOfflineWrite                = 27,
    audioMasterOfflineGetCurrentPass       = 28,
    audioMasterOfflineGetCurrentMetaPass   = 29,
    audioMasterSetOutputSampleRate         = 30,
    audioMasterGetOutputSpeakerArrangement = 31,
    audioMasterGetVendorString             = 32,
    audioMasterGetProductString            = 33,
    audioMasterGetVendorVersion            = 34,
    audioMasterVendorSpecific              = 35,
    audioMasterSetIcon                     = 36,
    audioMasterCanDo                       = 37,
    audioMasterGetLanguage                 = 38,
    audioMasterOpenWindow                  = 39,
    audioMasterCloseWindow                 = 40,
    audioMasterGetDirectory                = 41,
    audioMasterUpdateDisplay               = 42,
    audioMasterBeginEdit                   = 43,
    audioMasterEndEdit                     = 44
};

#pragma pack(pop)

//==============================================================================
// Layout checks (first value x86-64, second 32-bit x86).
//   VstEvent             4 ints + 16 bytes                              = 32
//   VstEvents            int, padding to 8, VstIntPtr, 2 pointers       = 32 / 16
//   VstMidiEvent         6 ints + 4 MIDI bytes + 4 chars                = 32
//   VstMidiSysexEvent    5 ints, padding to 8, VstIntPtr, ptr, VstIntPtr = 48 / 32
//   VstTimeInfo          8 doubles + 6 ints                             = 88
//   VstPinProperties     64 + 2 ints + 8 + 48                           = 128
//   VstSpeakerProperties 4 floats + 64 + int + 28                       = 112
//   VstSpeakerArrangement 2 ints + 8 inline speakers: 8 + 8 * 112       = 904
#if defined (__GNUC__) || defined (__clang__)
 #define ORVANE_VST2_OFFSET(type, member) __builtin_offsetof (type, member)
#elif defined (offsetof)
 #define ORVANE_VST2_OFFSET(type, member) offsetof (type, member)
#endif

#define ORVANE_VST2_BY_WIDTH(bytes64, bytes32) (sizeof (void*) == 8 ? (bytes64) : (bytes32))

static_assert (sizeof (VstEvent) == 32, "VstEvent size");
static_assert (sizeof (VstEvents) == ORVANE_VST2_BY_WIDTH (32, 16), "VstEvents size");
static_assert (sizeof (VstMidiEvent) == 32, "VstMidiEvent size");
static_assert (sizeof (VstMidiSysexEvent) == ORVANE_VST2_BY_WIDTH (48, 32), "VstMidiSysexEvent size");
static_assert (sizeof (VstTimeInfo) == 88, "VstTimeInfo size");
static_assert (sizeof (VstPinProperties) == 128, "VstPinProperties size");
static_assert (sizeof (VstSpeakerProperties) == 112, "VstSpeakerProperties size");
static_assert (sizeof (VstSpeakerArrangement) == 8 + 8 * 112, "VstSpeakerArrangement must hold 8 speakers inline");
static_assert (sizeof (VstSmpteFrameRate) == 4 && sizeof (VstPlugCategory) == 4, "enums stored as VstInt32");

#ifdef ORVANE_VST2_OFFSET
// Every event is read through the VstEvent head first, so the four leading
// fields must sit at the same offsets in each event struct.
static_assert (ORVANE_VST2_OFFSET (VstMidiEvent, deltaFrames) == 8 && ORVANE_VST2_OFFSET (VstMidiEvent, flags) == 12
                && ORVANE_VST2_OFFSET (VstMidiSysexEvent, deltaFrames) == 8 && ORVANE_VST2_OFFSET (VstMidiSysexEvent, flags) == 12
                && ORVANE_VST2_OFFSET (VstEvent, data) == 16, "event head");

static_assert (ORVANE_VST2_OFFSET (VstEvents, reserved) == ORVANE_VST2_BY_WIDTH (8, 4),  "VstEvents::reserved");
static_assert (ORVANE_VST2_OFFSET (VstEvents, events)   == ORVANE_VST2_BY_WIDTH (16, 8), "VstEvents::events");

static_assert (ORVANE_VST2_OFFSET (VstMidiEvent, noteLength)      == 16, "VstMidiEvent::noteLength");
static_assert (ORVANE_VST2_OFFSET (VstMidiEvent, midiData)        == 24, "VstMidiEvent::midiData");
static_assert (ORVANE_VST2_OFFSET (VstMidiEvent, detune)          == 28, "VstMidiEvent::detune");
static_assert (ORVANE_VST2_OFFSET (VstMidiEvent, noteOffVelocity) == 29, "VstMidiEvent::noteOffVelocity");

static_assert (ORVANE_VST2_OFFSET (VstMidiSysexEvent, dumpBytes) == 16,                             "VstMidiSysexEvent::dumpBytes");
static_assert (ORVANE_VST2_OFFSET (VstMidiSysexEvent, resvd1)    == ORVANE_VST2_BY_WIDTH (24, 20), "VstMidiSysexEvent::resvd1");
static_assert (ORVANE_VST2_OFFSET (VstMidiSysexEvent, sysexDump) == ORVANE_VST2_BY_WIDTH (32, 24), "VstMidiSysexEvent::sysexDump");
static_assert (ORVANE_VST2_OFFSET (VstMidiSysexEvent, resvd2)    == ORVANE_VST2_BY_WIDTH (40, 28), "VstMidiSysexEvent::resvd2");

static_assert (ORVANE_VST2_OFFSET (VstTimeInfo, tempo)              == 32, "VstTimeInfo::tempo");
static_assert (ORVANE_VST2_OFFSET (VstTimeInfo, cycleEndPos)        == 56, "VstTimeInfo::cycleEndPos");
static_assert (ORVANE_VST2_OFFSET (VstTimeInfo, timeSigNumerator)   == 64, "VstTimeInfo::timeSigNumerator");
static_assert (ORVANE_VST2_OFFSET (VstTimeInfo, smpteFrameRate)     == 76, "VstTimeInfo::smpteFrameRate");
static_assert (ORVANE_VST2_OFFSET (VstTimeInfo, flags)              == 84, "VstTimeInfo::flags");

static_assert (ORVANE_VST2_OFFSET (VstPinProperties, flags)           == 64, "VstPinProperties::flags");
static_assert (ORVANE_VST2_OFFSET (VstPinProperties, arrangementType) == 68, "VstPinProperties::arrangementType");
static_assert (ORVANE_VST2_OFFSET (VstPinProperties, shortLabel)      == 72, "VstPinProperties::shortLabel");
static_assert (ORVANE_VST2_OFFSET (VstPinProperties, future)          == 80, "VstPinProperties::future");

static_assert (ORVANE_VST2_OFFSET (VstSpeakerProperties, name)   == 16, "VstSpeakerProperties::name");
static_assert (ORVANE_VST2_OFFSET (VstSpeakerProperties, type)   == 80, "VstSpeakerProperties::type");
static_assert (ORVANE_VST2_OFFSET (VstSpeakerProperties, future) == 84, "VstSpeakerProperties::future");

static_assert (ORVANE_VST2_OFFSET (VstSpeakerArrangement, numChannels) == 4, "VstSpeakerArrangement::numChannels");
static_assert (ORVANE_VST2_OFFSET (VstSpeakerArrangement, speakers)    == 8, "VstSpeakerArrangement::speakers");
static_assert (ORVANE_VST2_OFFSET (VstSpeakerArrangement, speakers) + 8 * sizeof (VstSpeakerProperties)
                == sizeof (VstSpeakerArrangement), "VstSpeakerArrangement must end right after 8 inline speakers");
 #undef ORVANE_VST2_OFFSET
#endif

#undef ORVANE_VST2_BY_WIDTH

#endif // ORVANE_VST2_AEFFECTX_H
