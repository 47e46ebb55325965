// Part of Orvane VST Host, GPL-3.0-or-later; written from the published binary interface.
//
// The core of the VST 2.4 plugin interface, as far as JUCE 7.0.5's VST2 host
// code uses it: the AEffect block a plugin hands to its host, the dispatcher
// and callback opcodes, and the effect flags.
//
// JUCE includes this file inside `namespace Vst2 { ... }`, so it must not
// include any system header: everything here is built from core types.
// Everything declared below is named exactly as JUCE spells it.

#ifndef ORVANE_VST2_AEFFECT_H
#define ORVANE_VST2_AEFFECT_H

//==============================================================================
// Calling convention. Plugins export and call cdecl functions; on x86-64 there
// is only one convention, but 32-bit Windows builds still need the keyword.
#ifndef VSTCALLBACK
 #if defined (_WIN32)
  #define VSTCALLBACK __cdecl
 #else
  #define VSTCALLBACK
 #endif
#endif

//==============================================================================
// Integer types. `int` is 32 bits on every target we build for (LP64 Linux,
// LLP64 Windows). VstIntPtr carries pointers through the dispatcher's `value`
// argument and return value, so it must be exactly as wide as a pointer:
// `long` is on ILP32 and LP64, but 64-bit Windows keeps `long` at 32 bits.
typedef int VstInt32;

#if defined (_WIN64)
typedef long long VstIntPtr;
#else
typedef long VstIntPtr;
#endif

static_assert (sizeof (VstInt32) == 4, "VstInt32 must be 32 bits");
static_assert (sizeof (VstIntPtr) == sizeof (void*), "VstIntPtr must be pointer-sized");

//==============================================================================
// The interface is laid out with 8-byte packing. On x86 and x86-64 no member
// here is aligned to more than 8, so this only guards against a different
// packing (e.g. a stray #pragma pack(1)) being in force where this is included.
#pragma pack(push, 8)

struct AEffect;

typedef VstIntPtr (VSTCALLBACK* audioMasterCallback) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                      VstIntPtr value, void* ptr, float opt);

typedef VstIntPtr (VSTCALLBACK* AEffectDispatcherProc) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                        VstIntPtr value, void* ptr, float opt);
typedef void  (VSTCALLBACK* AEffectProcessProc)       (AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
typedef void  (VSTCALLBACK* AEffectProcessDoubleProc) (AEffect* effect, double** inputs, double** outputs, VstInt32 sampleFrames);
typedef void  (VSTCALLBACK* AEffectSetParameterProc)  (AEffect* effect, VstInt32 index, float parameter);
typedef float (VSTCALLBACK* AEffectGetParameterProc)  (AEffect* effect, VstInt32 index);

/** The block a plugin's entry point returns; the host talks to the plugin
    only through it. Offsets are given as x86-64 / 32-bit x86. */
struct AEffect
{
    VstInt32 magic;                                   //   0 /   0  'VstP' (0x56737450)
    AEffectDispatcherProc dispatcher;                 //   8 /   4  (4 bytes of padding before it on 64-bit)
    AEffectProcessProc process;                       //  16 /   8  accumulating process, superseded by processReplacing
    AEffectSetParameterProc setParameter;             //  24 /  12
    AEffectGetParameterProc getParameter;             //  32 /  16

    VstInt32 numPrograms;                             //  40 /  20
    VstInt32 numParams;                               //  44 /  24
    VstInt32 numInputs;                               //  48 /  28
    VstInt32 numOutputs;                              //  52 /  32
    VstInt32 flags;                                   //  56 /  36  effFlags* bits

    VstIntPtr resvd1;                                 //  64 /  40  (padding before it on 64-bit)
    VstIntPtr resvd2;                                 //  72 /  44  the host may keep its own pointer here

    VstInt32 initialDelay;                            //  80 /  48  latency in samples
    VstInt32 realQualities;                           //  84 /  52  unused
    VstInt32 offQualities;                            //  88 /  56  unused
    float ioRatio;                                    //  92 /  60  unused

    void* object;                                     //  96 /  64  the plugin's own object
    void* user;                                       // 104 /  68

    VstInt32 uniqueID;                                // 112 /  72
    VstInt32 version;                                 // 116 /  76

    AEffectProcessProc processReplacing;              // 120 /  80
    AEffectProcessDoubleProc processDoubleReplacing;  // 128 /  84

    char future[56];                                  // 136 /  88  reserved, zero
};

//==============================================================================
// Opcodes the host sends through AEffect::dispatcher (the first 25; the rest
// continue in aeffectx.h). Gaps are opcodes JUCE never sends.
enum : VstInt32
{
    effOpen             = 0,
    effClose            = 1,
    effSetProgram       = 2,
    effGetProgram       = 3,
    effSetProgramName   = 4,
    effGetProgramName   = 5,
    effGetParamLabel    = 6,
    effGetParamDisplay  = 7,
    effGetParamName     = 8,
    effSetSampleRate    = 10,
    effSetBlockSize     = 11,
    effMainsChanged     = 12,
    effEditGetRect      = 13,
    effEditOpen         = 14,
    effEditClose        = 15,
    effEditIdle         = 19,
    effEditTop          = 20,
    effIdentify         = 22,
    effGetChunk         = 23,
    effSetChunk         = 24
};

// Opcodes a plugin sends to the host through audioMasterCallback (the first
// five; the rest continue in aeffectx.h).
enum : VstInt32
{
    audioMasterAutomate     = 0,
    audioMasterVersion      = 1,
    audioMasterCurrentId    = 2,
    audioMasterIdle         = 3,
    audioMasterPinConnected = 4
};

// Bits of AEffect::flags.
enum : VstInt32
{
    effFlagsHasEditor          = 1 << 0,
    effFlagsCanReplacing       = 1 << 4,
    effFlagsProgramChunks      = 1 << 5,
    effFlagsIsSynth            = 1 << 8,
    effFlagsNoSoundInStop      = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12
};

// Sizes of the string buffers the host passes for vendor and product names,
// terminator included. Both live in one enum because JUCE compares them with
// jmin, which needs one type.
enum : VstInt32
{
    kVstMaxVendorStrLen  = 64,
    kVstMaxProductStrLen = 64
};

/** The editor's rectangle, returned by effEditGetRect (16-bit fields). */
struct ERect
{
    short top;
    short left;
    short bottom;
    short right;
};

#pragma pack(pop)

//==============================================================================
// Layout checks (first value x86-64, second 32-bit x86).
// sizeof(AEffect) on 64-bit: magic 4 + padding 4 + 4 function pointers 32
// + 5 ints 20 + padding 4 + 2 VstIntPtr 16 + 3 ints and a float 16
// + 2 pointers 16 + 2 ints 8 + 2 function pointers 16 + future 56 = 192.
// On 32-bit there is no padding and pointers take 4 bytes: 88 + 56 = 144.
#if defined (__GNUC__) || defined (__clang__)
 #define ORVANE_VST2_OFFSET(type, member) __builtin_offsetof (type, member)
#elif defined (offsetof)
 #define ORVANE_VST2_OFFSET(type, member) offsetof (type, member)
#endif

#define ORVANE_VST2_BY_WIDTH(bytes64, bytes32) (sizeof (void*) == 8 ? (bytes64) : (bytes32))

static_assert (sizeof (AEffect) == ORVANE_VST2_BY_WIDTH (192, 144), "AEffect size");
static_assert (sizeof (ERect) == 8, "ERect is four 16-bit values");

#ifdef ORVANE_VST2_OFFSET
static_assert (ORVANE_VST2_OFFSET (AEffect, dispatcher)             == ORVANE_VST2_BY_WIDTH (8, 4),     "AEffect::dispatcher");
static_assert (ORVANE_VST2_OFFSET (AEffect, getParameter)           == ORVANE_VST2_BY_WIDTH (32, 16),   "AEffect::getParameter");
static_assert (ORVANE_VST2_OFFSET (AEffect, numPrograms)            == ORVANE_VST2_BY_WIDTH (40, 20),   "AEffect::numPrograms");
static_assert (ORVANE_VST2_OFFSET (AEffect, flags)                  == ORVANE_VST2_BY_WIDTH (56, 36),   "AEffect::flags");
static_assert (ORVANE_VST2_OFFSET (AEffect, resvd1)                 == ORVANE_VST2_BY_WIDTH (64, 40),   "AEffect::resvd1");
static_assert (ORVANE_VST2_OFFSET (AEffect, resvd2)                 == ORVANE_VST2_BY_WIDTH (72, 44),   "AEffect::resvd2");
static_assert (ORVANE_VST2_OFFSET (AEffect, initialDelay)           == ORVANE_VST2_BY_WIDTH (80, 48),   "AEffect::initialDelay");
static_assert (ORVANE_VST2_OFFSET (AEffect, ioRatio)                == ORVANE_VST2_BY_WIDTH (92, 60),   "AEffect::ioRatio");
static_assert (ORVANE_VST2_OFFSET (AEffect, object)                 == ORVANE_VST2_BY_WIDTH (96, 64),   "AEffect::object");
static_assert (ORVANE_VST2_OFFSET (AEffect, uniqueID)               == ORVANE_VST2_BY_WIDTH (112, 72),  "AEffect::uniqueID");
static_assert (ORVANE_VST2_OFFSET (AEffect, version)                == ORVANE_VST2_BY_WIDTH (116, 76),  "AEffect::version");
static_assert (ORVANE_VST2_OFFSET (AEffect, processReplacing)       == ORVANE_VST2_BY_WIDTH (120, 80),  "AEffect::processReplacing");
static_assert (ORVANE_VST2_OFFSET (AEffect, processDoubleReplacing) == ORVANE_VST2_BY_WIDTH (128, 84),  "AEffect::processDoubleReplacing");
static_assert (ORVANE_VST2_OFFSET (AEffect, future)                 == ORVANE_VST2_BY_WIDTH (136, 88),  "AEffect::future");
static_assert (ORVANE_VST2_OFFSET (ERect, right) == 6, "ERect::right");
 #undef ORVANE_VST2_OFFSET
#endif

#undef ORVANE_VST2_BY_WIDTH

#endif // ORVANE_VST2_AEFFECT_H
