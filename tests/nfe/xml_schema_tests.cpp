// The XML helpers and the cached schema validator.
#include <fstream>

#include <gtest/gtest.h>

#include "platform/xml.h"
#include "support/testenv.h"

namespace fs = std::filesystem;
using velq::xml::SchemaValidator;

namespace {

// Checks schema validation and the XML helpers on small documents built in memory or in a
// temporary directory. The validator tests write this schema to disk, load it through forFile and
// compare each verdict, code and line with a table. The helper tests go straight to parse, addText
// and toString, covering refusal of a DOCTYPE and a full round trip of escaped text.
const char* kXsd =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:t\" xmlns=\"urn:t\" "
    "elementFormDefault=\"qualified\"><xs:element name=\"a\"><xs:complexType><xs:sequence>"
    "<xs:element name=\"n\" type=\"xs:int\"/><xs:element name=\"s\" type=\"xs:string\" minOccurs=\"0\"/>"
    "</xs:sequence></xs:complexType></xs:element></xs:schema>";

TEST(XmlSchema, ParsedOnceAndReused) {
    velq::test::TempDir dir;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // forFile reads the path.
    std::ofstream(dir.path() / "t.xsd") << kXsd;
    auto v1 = SchemaValidator::forFile(dir.path() / "t.xsd");
    ASSERT_TRUE(v1);
    // The extra "." spells the same file differently; getting the same pointer shows that both
    // spellings share one parsed schema.
    auto v2 = SchemaValidator::forFile(dir.path() / "." / "t.xsd");
    EXPECT_EQ(v1.get(), v2.get());

    struct Case { const char* text; bool ok; int line; };
    const Case cases[] = {
        {"<a xmlns=\"urn:t\"><n>1</n><s>x &amp; y</s></a>", true, 0},
        {"<a xmlns=\"urn:t\">\n<n>um</n></a>", false, 2},
        {"<a xmlns=\"urn:t\"><s>x</s><n>1</n></a>", false, 1},
        {"<a xmlns=\"urn:t\"><n>1</n>", false, 1},            // not well-formed
        {"", false, 0},
    };
    for (const auto& c : cases) {
        auto r = v1->validate(std::string(c.text));
        EXPECT_EQ(r.ok, c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(r.message.empty()) << c.text;
            EXPECT_NE(r.code, 0) << c.text;
            // A line of 0 in the table means the position isn't checked, as for the empty text.
            // The second case expects 2 because its newline puts <n> on the second line.
            if (c.line) EXPECT_EQ(r.line, c.line) << c.text;
        }
    }
}

TEST(XmlSchema, MissingOrBrokenSchema) {
    velq::test::TempDir dir;
    std::string error;
    EXPECT_FALSE(SchemaValidator::forFile(dir.path() / "none.xsd", &error));
    EXPECT_NE(error.find("none.xsd"), std::string::npos);
    std::ofstream(dir.path() / "bad.xsd") << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/>";
    // Without this, the message left by the missing file could satisfy the last check.
    error.clear();
    EXPECT_FALSE(SchemaValidator::forFile(dir.path() / "bad.xsd", &error));
    EXPECT_FALSE(error.empty());
}

TEST(XmlSchema, OfficialNFeSchemaLoads) {
    std::string error;
    auto v = SchemaValidator::forFile(fs::path(VELQ_SCHEMAS_DIR) / "nfe_v4.00.xsd", &error);
    EXPECT_TRUE(v) << error;
}

TEST(XmlHelpers, OutsideTextExpandsNoEntity) {
    velq::test::TempDir dir;
    std::ofstream(dir.path() / "secret.txt") << "SEGREDO";
    std::string text = "<!DOCTYPE x [<!ENTITY e SYSTEM \"file://" + (dir.path() / "secret.txt").string() +
                       "\">]><x>&e;</x>";
    std::string error;
    EXPECT_FALSE(velq::xml::parse(text, &error));
    EXPECT_NE(error.find("DOCTYPE"), std::string::npos) << error;
    EXPECT_EQ(error.find("SEGREDO"), std::string::npos) << error;
}

TEST(XmlHelpers, TextIsEscapedAndRoundTrips) {
    velq::xml::DocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "r", nullptr);
    xmlDocSetRootElement(doc.get(), root);
    // The literal "&amp;" must come out as "&amp;amp;", or parsing would give back a bare "&".
    velq::xml::addText(root, "t", "a & b < c > \"d\" &amp;");
    velq::xml::addText(root, "e", "");
    std::string s = velq::xml::toString(root);
    EXPECT_EQ(s, "<r><t>a &amp; b &lt; c &gt; \"d\" &amp;amp;</t><e></e></r>");
    std::string error;
    auto back = velq::xml::parse(s, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(velq::xml::content(xmlDocGetRootElement(back.get())->children), "a & b < c > \"d\" &amp;");
}

}  // namespace
