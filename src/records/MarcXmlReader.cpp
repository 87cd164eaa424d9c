/*
 * Turns the bytes a source gives into records with expat: next() feeds the parser a piece at a
 * time, and the start, characters and end callbacks build one record in Parser and queue it when
 * its element closes. The text pointer ties the callbacks together: start aims it at the string an
 * element fills, characters appends there, and start and end both clear it. next() empties the
 * queue before it reads on, so records completed before an error still go out ahead of the false
 * that ends the reading.
 */
#include "records/MarcXmlReader.h"

#include <expat.h>

#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

namespace {

// Element names come as "namespace|local" (or "local" without a namespace).
std::string_view localName(const XML_Char *name)
{
    // The last bar is the separator: an XML name cannot hold one, while the namespace before it
    // might.
    const std::string_view full(name);
    const std::size_t bar = full.rfind('|');
    return bar == std::string_view::npos ? full : full.substr(bar + 1);
}

const XML_Char *attribute(const XML_Char **attributes, std::string_view wanted)
{
    // Expat passes names and values in turn, ended by a null pointer, hence the steps of two.
    for (int i = 0; attributes[i]; i += 2)
        if (localName(attributes[i]) == wanted)
            return attributes[i + 1];
    return "";
}

char firstCharacter(const XML_Char *text)
{
    return *text ? *text : ' ';
}

} // namespace

struct MarcXmlReader::Parser
{
    XML_Parser xml = XML_ParserCreateNS(nullptr, '|');
    std::deque<MarcRecord> ready; // records read whole, not yet handed out
    MarcRecord record;
    bool inRecord = false;
    // Points into record, so it must be cleared before the vectors there grow and move their
    // strings.
    std::string *text = nullptr; // where the characters of the element being read go

    Parser()
    {
        // The callbacks are static and find their Parser through this address, so the object must
        // stay where it was made: it cannot be copied, and the reader holds it by pointer.
        XML_SetUserData(xml, this);
        XML_SetElementHandler(xml, &Parser::start, &Parser::end);
        XML_SetCharacterDataHandler(xml, &Parser::characters);
    }
    ~Parser() { XML_ParserFree(xml); }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    static void start(void *data, const XML_Char *name, const XML_Char **attributes)
    {
        auto &p = *static_cast<Parser *>(data);
        const std::string_view element = localName(name);
        p.text = nullptr;
        if (element == "record") {
            p.record = MarcRecord();
            // A record without a leader element then comes out with an empty leader, whatever a
            // new MarcRecord starts with.
            p.record.leader.clear();
            p.inRecord = true;
            return;
        }
        if (!p.inRecord)
            return;
        std::vector<MarcField> &fields = p.record.fields;
        if (element == "leader") {
            p.record.leader.clear();
            p.text = &p.record.leader;
        } else if (element == "controlfield") {
            fields.emplace_back();
            fields.back().tag = attribute(attributes, "tag");
            p.text = &fields.back().control;
        } else if (element == "datafield") {
            fields.emplace_back();
            fields.back().tag = attribute(attributes, "tag");
            fields.back().indicator1 = firstCharacter(attribute(attributes, "ind1"));
            fields.back().indicator2 = firstCharacter(attribute(attributes, "ind2"));
        } else if (element == "subfield" && !fields.empty() && !fields.back().isControl()) {
            MarcSubfield subfield;
            subfield.code = firstCharacter(attribute(attributes, "code"));
            fields.back().subfields.push_back(subfield);
            p.text = &fields.back().subfields.back().value;
        }
    }

    static void end(void *data, const XML_Char *name)
    {
        auto &p = *static_cast<Parser *>(data);
        p.text = nullptr;
        if (p.inRecord && localName(name) == "record") {
            p.inRecord = false;
            p.ready.push_back(std::move(p.record));
        }
    }

    static void characters(void *data, const XML_Char *s, int length)
    {
        auto &p = *static_cast<Parser *>(data);
        // Expat may deliver the text of one element in several calls, so it is appended, not
        // assigned.
        if (p.text)
            p.text->append(s, std::size_t(length));
    }
};

MarcXmlReader::MarcXmlReader(Source source)
    : m_source(std::move(source)), m_parser(std::make_unique<Parser>())
{ }

MarcXmlReader::~MarcXmlReader() = default;

bool MarcXmlReader::next(MarcRecord &record)
{
    // Read in small pieces: the records a piece completes wait in memory until handed out.
    constexpr std::size_t kPiece = 64 << 10;
    // A piece may complete many records or none, so reading goes on until one is queued or the
    // input ends.
    while (m_parser->ready.empty() && !m_atEnd) {
        void *buffer = XML_GetBuffer(m_parser->xml, int(kPiece));
        if (!buffer) {
            m_error = "out of memory";
            m_atEnd = true;
            break;
        }
        const std::size_t n = m_source(static_cast<std::uint8_t *>(buffer), kPiece);
        m_consumed += n;
        // Telling expat that the input is over makes it report a document cut short as an error.
        const bool last = n == 0;
        if (XML_ParseBuffer(m_parser->xml, int(n), last) == XML_STATUS_ERROR) {
            m_error = "line " + std::to_string(XML_GetCurrentLineNumber(m_parser->xml)) + ": "
                + XML_ErrorString(XML_GetErrorCode(m_parser->xml));
            m_atEnd = true;
        }
        m_atEnd = m_atEnd || last;
    }
    if (m_parser->ready.empty())
        return false;
    record = std::move(m_parser->ready.front());
    m_parser->ready.pop_front();
    ++m_number;
    return true;
}
