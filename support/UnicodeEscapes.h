#pragma once

#include <string>

/**
    The text of an input line made fit for JUCE's JSON parser, which decodes
    each \uXXXX escape on its own and stops at U+0000.

    - An escaped surrogate pair (\ud83c\udfb9, as most JSON writers send a
      character above U+FFFF) becomes that character's UTF-8 bytes: JUCE
      would turn each half into a character of its own.
    - A string value holding what no command can use, U+0000 (escaped, or a
      raw zero byte inside the string) or a surrogate without its partner,
      becomes null: the command then reads that key as missing and answers as
      it does without it. JUCE would refuse the whole line, and a command that
      replies would not.
    - In the value of a "path" key, a lone \udc80 to \udcff is kept as it
      is: the escape of a byte of a file name that is not UTF-8, which the
      path's reader turns back into the byte (FileNameBytes::pathFromJson).
    - A key holding such a character keeps its place with U+FFFD in the
      character's stead, so it names no key the host reads.

    Everything else is left as it is, including the other escapes; a zero byte
    outside a string still ends the line. Strings are recognised as JUCE's
    parser does: in double or single quotes.
*/
namespace UnicodeEscapes
{
    /** Any thread. The line, rewritten as above. */
    std::string resolve (const std::string& line);
}
