#pragma once

#include "audio/OfflineRender.h"

#include <juce_core/juce_core.h>

#include <functional>

/**
    The offline render: `orvane-vst-host --render --plugin PATH [--id ID]
    [--state FILE] (--midi FILE | --events FILE) --out FILE [--rate HZ]
    [--block N] [--tail SECONDS] [--volume V] [--pan P] [--weight]`.

    A run of the executable that opens no audio device and reads no
    commands: it finds and opens the plugin as "load" does (PluginOpening),
    gives it the state, renders the music through it faster than real time
    (OfflineRender) into a WAV file of the recorder's format, written beside
    the file asked for and moved into place only once complete (PendingFile),
    and writes JSON lines on standard output: progress, then one closing
    line, or one failure line (see Failure).
*/
namespace RenderMode
{
    /** What the command line asks for. */
    struct Options
    {
        juce::String plugin, id;
        juce::File state;              ///< none when no state is given
        juce::File midiFile, eventFile; ///< exactly one of them
        juce::File out;
        OfflineRender::Settings settings;
        juce::String error;            ///< why the command line is not a render request one can run
    };

    /** Any thread: whether the arguments (without the program's name) ask for a render. */
    bool isRequested (const juce::StringArray& arguments);

    /** Any thread: the options of a render request; relative names are
        taken from `workingFolder`. */
    Options parse (const juce::StringArray& arguments, const juce::File& workingFolder);

    /** Why a render did not end with a file: the line's "error", its
        "message" (as the parent shows it) and the exit code. */
    struct Failure
    {
        juce::String code;
        juce::String message;
        int exitCode;
    };

    /** The failure line: {"error": code, "message": text}. */
    juce::var failureLine (const Failure& failure);

    /** Message thread: runs a render, handing each line to `writeLine`.
        Returns the exit code: 0 once the file is in place, the failure's
        otherwise (the line says which). */
    int run (const Options& options, const std::function<void (const juce::var&)>& writeLine);

    /** The executable's render mode: parses, takes standard output over for
        its lines (what plugins print goes to stderr), installs the handlers
        of RenderSignals and runs. */
    int runFromCommandLine (const juce::StringArray& arguments);
}
