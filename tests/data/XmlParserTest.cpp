// The framework's XML parser as the build mends it: every document from
// outside ends, stays inside its text and is read to a bounded depth.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
juce::File writeTemp (const void* data, size_t size)
{
    auto file = juce::File::createTempFile ("xml");
    file.replaceWithData (data, size);
    return file;
}
} // namespace

TEST (XmlParser, ProcessingInstructionsInsideTextAreSkippedAndTheParseEnds)
{
    const struct
    {
        const char* text;
        const char* content;    // null: refused
    } cases[] = {
        { "<a><?x?>y</a>", "y" },
        { "<a>y<?x?>z</a>", "yz" },
        { "<a> <?x?> y</a>", "  y" },
        { "<a><?x?><?z?>y</a>", "y" },
        { "<a>y<?never closed</a>", nullptr },
        { "<a><b/><?x?>y<c/></a>", "y" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto root = juce::parseXML (juce::String (c.text));
        if (c.content == nullptr)
        {
            EXPECT_EQ (root, nullptr);
            continue;
        }
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getAllSubText(), c.content);
        // From a file the parser reads the bytes themselves.
        const auto file = writeTemp (c.text, std::strlen (c.text));
        auto fromFile = juce::parseXML (file);
        file.deleteFile();
        ASSERT_NE (fromFile, nullptr);
        EXPECT_EQ (fromFile->getAllSubText(), c.content);
    }
}

TEST (XmlParser, TextThatIsNotUtf8StaysInsideItsBufferAndReadsAsLatin1)
{
    // A file's bytes are parsed in a buffer of exactly their size and a zero:
    // a cut multi-byte character at the end once stepped past both.
    const std::vector<std::string> cut = { std::string ("<S>\xf6"), std::string ("<S a='\xe4'>\xf0\x9f"),
                                           std::string ("<S>\xc3"), std::string ("<S>&#x") };
    for (const auto& text : cut)
    {
        const auto file = writeTemp (text.data(), text.size());
        EXPECT_EQ (juce::parseXML (file), nullptr) << "unterminated";
        file.deleteFile();
        EXPECT_EQ (juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()))), nullptr);
    }

    const std::string latin1 = "<S name='Caf\xe9'>\xfc</S>";
    const auto file = writeTemp (latin1.data(), latin1.size());
    auto root = juce::parseXML (file);
    file.deleteFile();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("name"), juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));
    EXPECT_EQ (root->getAllSubText(), juce::String (juce::CharPointer_UTF8 ("\xc3\xbc")));

    // Valid UTF-8 reads as before.
    auto utf8 = juce::parseXML (juce::String (juce::CharPointer_UTF8 ("<S name='\xe2\x82\xac'/>")));
    ASSERT_NE (utf8, nullptr);
    EXPECT_EQ (utf8->getStringAttribute ("name"), juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac")));
}

TEST (XmlParser, NestingIsBoundedAndDeclaredEntitiesAreNotExpanded)
{
    auto nested = [] (int depth)
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return juce::String (text);
    };
    EXPECT_NE (juce::parseXML (nested (200)), nullptr);
    EXPECT_EQ (juce::parseXML (nested (100000)), nullptr) << "refused, not a stack overflow";

    // An entity that names itself, and one that names a file.
    auto selfNamed = juce::parseXML (juce::String ("<!DOCTYPE a [<!ENTITY e \"&e;&e;\">]><a>&e;</a>"));
    ASSERT_NE (selfNamed, nullptr);
    EXPECT_EQ (selfNamed->getAllSubText(), "e");
    const auto secret = writeTemp ("secret", 6);
    const auto document = "<!DOCTYPE a SYSTEM \"" + secret.getFileName() + "\"><a>&e;</a>";
    const auto file = secret.getSiblingFile ("external.xml");
    file.replaceWithText (document);
    auto external = juce::parseXML (file);
    file.deleteFile();
    secret.deleteFile();
    ASSERT_NE (external, nullptr);
    EXPECT_FALSE (external->getAllSubText().contains ("secret"));

    // The predefined and numeric references still read; one past Unicode is
    // the replacement character.
    auto references = juce::parseXML (juce::String ("<a>&lt;&amp;&#65;&#x42;&#x7fffffff;</a>"));
    ASSERT_NE (references, nullptr);
    EXPECT_EQ (references->getAllSubText(), juce::String ("<&AB") + juce::String::charToString (0xfffd));
}
