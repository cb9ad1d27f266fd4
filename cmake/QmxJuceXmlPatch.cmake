# The framework's XML parser, mended in the build's copy of the modules
# (included by QmxJuce.cmake, which leaves the file out of its copy). Every
# XML document the system reads comes from outside (host chunks, preset
# headers, preference and mapping files), and the shipped parser
#  - never returns on a processing instruction inside an element's text
#    (`<a><?x?>y</a>`): the text block rolls back over it and stops at once;
#  - steps past the end of its buffer after a truncated multi-byte character
#    or a hexadecimal character reference at the very end (`&#x`);
#  - recurses once per nesting level, so a deep document ends the stack;
#  - reads any file a document's DTD names and expands declared entities
#    without bound (one that names itself recurses for ever).
# The mended parser skips such instructions in text as it does between
# elements, reads text that is not valid UTF-8 from a copy in which every
# stray byte stands for the Latin-1 character of its value, refuses more than
# 256 nested elements, and expands only the predefined and numeric entities
# (an unknown one stays as its name, as before). Documents we write use none
# of what changed.
set(QMX_JUCE_XML_SOURCE juce_core/xml/juce_XmlDocument.cpp)

# TEXT_VAR: replaces OLD with NEW once, or stops the configure.
function(qmx_xml_patch text_var old new)
    string(FIND "${${text_var}}" "${old}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${QMX_JUCE_XML_SOURCE}: a passage to mend was not found; check the JUCE version:\n${old}")
    endif()
    string(REPLACE "${old}" "${new}" patched "${${text_var}}")
    set(${text_var} "${patched}" PARENT_SCOPE)
endfunction()

file(READ ${QMX_JUCE_SHIPPED_DIR}/${QMX_JUCE_XML_SOURCE} QMX_XML_TEXT)

# A processing instruction inside text.
qmx_xml_patch(QMX_XML_TEXT
"                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')"
"                if (c == '<')
                {
                    // skipped here as between elements: the text block rolls
                    // back over what skipNextWhiteSpace skipped
                    if (input[1] == '?')
                    {
                        input += 2;
                        auto closeInstruction = input.indexOf (CharPointer_ASCII (\"?>\"));

                        if (closeInstruction < 0)
                        {
                            setLastError (\"unterminated processing instruction\", false);
                            outOfData = true;
                            return;
                        }

                        input += closeInstruction + 2;
                        continue;
                    }

                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')")

# A hexadecimal character reference cut off by the end of the text.
qmx_xml_patch(QMX_XML_TEXT
"                charCode = (charCode << 4) | hexValue;
                ++input;
            }

            ++input;"
"                charCode = (charCode << 4) | hexValue;
                ++input;
            }

            if (! input.isEmpty())
                ++input;")

# A character reference beyond Unicode.
qmx_xml_patch(QMX_XML_TEXT
"        result << (juce_wchar) charCode;"
"        result << (juce_wchar) (charCode > 0x10ffff ? 0xfffd : charCode);")

# Declared entities and the files a DTD names.
qmx_xml_patch(QMX_XML_TEXT
"    if (needToLoadDTD)
    {
        if (dtdText.isNotEmpty())"
"    if (needToLoadDTD)
    {
        // never expanded: no bound on their size, and a DTD may name any file
        if ((false))")

# The nesting bound, and text that is not valid UTF-8.
qmx_xml_patch(QMX_XML_TEXT
"XmlElement* XmlDocument::readNextElement (const bool alsoParseSubElements)
{
    XmlElement* node = nullptr;"
"static thread_local int qmxXmlNesting = 0;

XmlElement* XmlDocument::readNextElement (const bool alsoParseSubElements)
{
    struct Nesting
    {
        Nesting() noexcept  { ++qmxXmlNesting; }
        ~Nesting()          { --qmxXmlNesting; }
    } nesting;

    // Out of data too, so that no level above parses on from here.
    if (qmxXmlNesting > 256)
    {
        setLastError (\"elements nested too deeply\", false);
        outOfData = true;
        return nullptr;
    }

    XmlElement* node = nullptr;")

qmx_xml_patch(QMX_XML_TEXT
"std::unique_ptr<XmlElement> XmlDocument::parseDocumentElement (String::CharPointerType textToParse,
                                                               bool onlyReadOuterDocumentElement)
{
    input = textToParse;"
"// The length of the UTF-8 character at text (stopping at the terminating
// zero), or 0 when the bytes there are not one.
static int qmxUtf8CharLength (const uint8* text) noexcept
{
    const auto lead = text[0];

    if (lead < 0x80)
        return 1;

    const int extra = lead >= 0xc2 && lead <= 0xdf ? 1
                    : lead >= 0xe0 && lead <= 0xef ? 2
                    : lead >= 0xf0 && lead <= 0xf4 ? 3 : 0;

    for (int i = 1; i <= extra; ++i)
        if ((text[i] & 0xc0) != 0x80)
            return 0;

    return extra == 0 ? 0 : extra + 1;
}

// The text itself when it is valid UTF-8, else a copy in which each byte that
// does not belong to a character is the Latin-1 character of its value.
static bool qmxMakeValidUtf8 (const char* text, String& copy)
{
    auto* bytes = reinterpret_cast<const uint8*> (text);
    size_t at = 0;

    for (int n; bytes[at] != 0 && (n = qmxUtf8CharLength (bytes + at)) > 0;)
        at += (size_t) n;

    if (bytes[at] == 0)
        return false;

    MemoryOutputStream out;
    out.write (bytes, at);

    while (bytes[at] != 0)
    {
        const auto n = qmxUtf8CharLength (bytes + at);

        if (n > 0)
        {
            out.write (bytes + at, (size_t) n);
            at += (size_t) n;
        }
        else
        {
            out.appendUTF8Char ((juce_wchar) bytes[at++]);
        }
    }

    copy = out.toUTF8();
    return true;
}

std::unique_ptr<XmlElement> XmlDocument::parseDocumentElement (String::CharPointerType textToParse,
                                                               bool onlyReadOuterDocumentElement)
{
    // The parser steps over a multi-byte character by its first byte alone.
    String validText;

    if (qmxMakeValidUtf8 (textToParse.getAddress(), validText))
        textToParse = validText.getCharPointer();

    input = textToParse;")

set(QMX_JUCE_XML_OLD "")
if(EXISTS ${QMX_JUCE_MODULES_DIR}/${QMX_JUCE_XML_SOURCE})
    file(READ ${QMX_JUCE_MODULES_DIR}/${QMX_JUCE_XML_SOURCE} QMX_JUCE_XML_OLD)
endif()
if(NOT QMX_JUCE_XML_OLD STREQUAL QMX_XML_TEXT)
    file(WRITE ${QMX_JUCE_MODULES_DIR}/${QMX_JUCE_XML_SOURCE} "${QMX_XML_TEXT}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QMX_JUCE_SHIPPED_DIR}/${QMX_JUCE_XML_SOURCE})
