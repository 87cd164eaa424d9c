/*
 * Turns a survey of a database's fields into a draft mapping profile: settings lines and one rule
 * for each tag surveyed, with its evidence and how sure it is. A tag's target comes from the words
 * of its name and the shapes of its texts; passes over all tags then look for a journal, a title
 * and abstracts still untold, and a last loop turns targets into MARC tags, indicators and
 * options. The order matters: the journal must be known before dates and ISSNs are placed, and
 * `into` rules are checked for clashes once all rules exist. Inputs tagged in MARC 21 already
 * return early with the marc profile's own lines.
 */
#include "records/proposal/ProfileProposal.h"

#include "records/MarcCodes.h"
#include "records/mapping/Profile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace {

// What a field holds, as far as MARC 21 is concerned.
enum class Target {
    // Neither name nor data told. Later passes may still make such a field the journal, its volume
    // or issue, the title or an abstract; otherwise it becomes a local field.
    Unknown,
    PersonalData,
    Housekeeping, // of the record or the copy, not of the document: dates of handling, status
    Country,
    ControlNumber,
    Title,
    OtherTitle,
    ParallelTitle,
    PersonalAuthor,
    CorporateAuthor,
    Meeting,
    Edition,
    Imprint,
    Place,
    Publisher,
    Date,
    Physical,
    Illustrations, // 300 $b
    Series,
    Note,
    Abstract,
    Rights,
    Subject,
    Isbn,
    Issn,
    Language,
    Url,
    HostTitle,
    HostVolume,
    HostIssue,
    HostPages,
};

// Small letters without accents, for comparing names in four languages.
std::string folded(const std::string &name)
{
    // The letters are strings, not characters, because each takes more than one byte in UTF-8. A
    // letter that is not listed passes through byte by byte as it is.
    static const std::pair<const char *, char> kAccents[] = {
        {"á", 'a'}, {"à", 'a'}, {"â", 'a'}, {"ã", 'a'}, {"ä", 'a'}, {"é", 'e'}, {"è", 'e'},
        {"ê", 'e'}, {"ë", 'e'}, {"í", 'i'}, {"ì", 'i'}, {"î", 'i'}, {"ï", 'i'}, {"ó", 'o'},
        {"ò", 'o'}, {"ô", 'o'}, {"õ", 'o'}, {"ö", 'o'}, {"ú", 'u'}, {"ù", 'u'}, {"û", 'u'},
        {"ü", 'u'}, {"ç", 'c'}, {"ñ", 'n'}, {"Á", 'a'}, {"É", 'e'}, {"Í", 'i'}, {"Ó", 'o'},
        {"Ú", 'u'}, {"Ç", 'c'}, {"Ñ", 'n'}};
    std::string out;
    // No step in the loop's head: k moves on by the bytes of an accented letter when one is found,
    // by one byte otherwise.
    for (std::size_t k = 0; k < name.size();) {
        bool replaced = false;
        for (const auto &[from, to] : kAccents) {
            const std::size_t n = std::strlen(from);
            if (name.compare(k, n, from) == 0) {
                out += to;
                k += n;
                replaced = true;
                break;
            }
        }
        if (replaced)
            continue;
        const char c = name[k++];
        out += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    // The added blanks give the first and last word an edge too: "Fax" becomes " fax " and is
    // found by " fax", which would miss it without them.
    return " " + out + " ";
}

// The words of field names in English, Spanish, Portuguese and French that say what a field
// holds, looked for in order: the first target one of whose words the name holds. A word
// with a blank on a side must stand there as a word's edge.
struct NameWords
{
    Target target;
    // Written as folded() leaves a name, in small letters without accents; a capital or one of its
    // accented letters here would keep the word from ever matching.
    std::vector<const char *> words;
};

const std::vector<NameWords> &nameWords()
{
    // The order of the entries settles names that hold words of several targets. "Journal title"
    // meets "journal" before "title" and is the host's title; "Author e-mail" is personal data
    // before it is an author. A word added to an early entry takes names away from the entries
    // below it. "Date of publication" ends as an imprint here, which proposeProfile turns into a
    // date when the data holds years alone.
    static const std::vector<NameWords> table = {
        {Target::PersonalData,
         {"e-mail",
          "email",
          "correo",
          "courriel",
          "phone",
          " tel.",
          " tel ",
          "telefon",
          "telephon",
          " fax",
          "cedula",
          "passport",
          "pasaporte",
          "passaporte",
          " dni",
          " cpf",
          " rut ",
          "national id",
          "documento de identidad",
          "carte d'identite",
          "id number",
          "numero de documento",
          "home address",
          "domicilio",
          "requester",
          "solicitante",
          "user category",
          "usuario",
          "lector"}},
        {Target::Housekeeping,
         {"modification",
          "modificacion",
          "modificado",
          "alteracao",
          "actualizacion",
          "atualizacao",
          "updated",
          "last update",
          "date of entry",
          "entry date",
          "fecha de ingreso",
          "fecha de registro",
          "data de entrada",
          "data de registro",
          "date of creation",
          "creation date",
          "fecha de creacion",
          "handling",
          "handled",
          "processing",
          "procesamiento",
          "request",
          "pedido",
          "solicitud",
          "checking",
          "inventory",
          "inventario",
          "operator",
          "operador",
          " status",
          " estado",
          "internal",
          " interno",
          "closing",
          "finalisation",
          "finalization",
          "transferred",
          "database",
          "base de datos",
          "barcode",
          "bar code",
          "codigo de barras",
          "copies",
          "ejemplares",
          "exemplaires",
          "exemplares",
          " loan",
          "prestamo",
          "emprunt",
          "emprestimo"}},
        {Target::Country, {"country", " pais ", " pays ", "pais de", "pays de"}},
        {Target::Isbn, {"isbn"}},
        {Target::Issn, {"issn"}},
        {Target::Url,
         {" url", " uri ", "link", "enlace", "electronic", "electronica", " online", "en linea",
          "hiperv", "sitio web", "website"}},
        {Target::HostPages,
         {"first page", "last page", "pagina inicial", "pagina final", "page initiale",
          "page finale"}},
        {Target::HostVolume, {"volume", "volumen", " vol.", " tome", " tomo"}},
        {Target::HostIssue, {"issue", "fasciculo", " no. of", "numero de la", "numero do"}},
        {Target::HostTitle,
         {"periodical", "journal", "revista", "periodico", "revue", "host item",
          "publicacion seriada", "title of serial"}},
        {Target::Series, {"series", "serie", "coleccion", "colecao", "collection"}},
        {Target::ParallelTitle,
         {"other language", "parallel", "paralelo", "otro idioma", "outro idioma", "autre langue",
          "translated title", "titulo traducido", "titre traduit"}},
        {Target::OtherTitle,
         {"added title", "other title", "otros titulos", "otro titulo", "outros titulos",
          "autres titres", "variant", "uniform title", "titulo uniforme"}},
        {Target::Meeting,
         {"conference", "meeting", "congreso", "congress", "conferencia", "congres", "reunion",
          "evento", "encuentro", "coloquio", "colloque", "seminario"}},
        {Target::CorporateAuthor,
         {"corporate", "institucion", "corporativ", "entidad", "collectivit", "organizacion",
          "organisation", "organization", "instituicao"}},
        {Target::PersonalAuthor,
         {"author", "autor", "auteur", "creator", "creador", "criador", "createur", "contributor",
          "colaborador", "collaborat"}},
        {Target::Title, {"title", "titulo", "titre"}},
        {Target::Edition, {"edition", "edicion", "edicao"}},
        {Target::Imprint,
         {"imprint", "pie de imprenta", "imprenta", "publication data", "datos de publicacion",
          "dados de publicacao", "publication"}},
        {Target::Publisher, {"publisher", "editorial", "editora", "editeur", " editor"}},
        {Target::Place,
         {"place", "lugar", " lieu", "local de", "ciudad", " city", "cidade", "ville"}},
        {Target::Physical,
         {"collation", "colacion", "physical", "fisica", "extent", "extension", "pages", "paginas",
          "paginacion", "pagination", "paginacao"}},
        {Target::Abstract,
         {"abstract", "resumen", "resumo", "resume", "summary", "description", "descripcion",
          "descricao"}},
        {Target::Note, {"note", "nota", "remarque", "observa", "comment", "comentario"}},
        {Target::Rights, {"rights", "derechos", "droits", "direitos", "copyright"}},
        {Target::Subject,
         {"keyword", "descriptor", "palabras clave", "palavras-chave", "palavras chave",
          "mots-cles", "mots cles", "subject", "materia", "assunto", "sujet", " tema", "topic",
          "thesaurus", "descritor", " tags", "etiquetas"}},
        {Target::Language, {"language", "idioma", "lengua", "langue", "lingua"}},
        {Target::ControlNumber,
         {"control number", " mfn", "record number", "numero de registro", "numero de control",
          "identifier", "identificador", "identifiant", " id "}},
        {Target::Date, {"date", "fecha", " data ", " year", " ano ", " annee", "anio"}},
    };
    return table;
}

// The words are searched for as parts of the name, not as whole words, so one stem serves plurals
// and compounds: "autor" is found in "Autores". A name without a listed word gives Unknown and
// leaves the choice to the data.
Target targetOfName(const std::string &name)
{
    if (name.empty())
        return Target::Unknown;
    const std::string text = folded(name);
    for (const NameWords &entry : nameWords())
        for (const char *word : entry.words)
            if (text.find(word) != std::string::npos)
                return entry.target;
    return Target::Unknown;
}

// The shapes of a field as shares of its texts: of its first subfield, or of the subfield
// that has the shape most.
double share(const TagSurvey &tag, Shape shape)
{
    // A subfield is looked at when it occurs at least half as often as the field. So a subfield
    // met 3 times in 100 fields, each time with an e-mail address, does not make the field
    // personal data, as 3 * 2 is below 100.
    double best = tag.shapes.share(shape);
    for (const SubfieldSurvey &sub : tag.subfields)
        if (sub.occurrences * 2 >= tag.occurrences)
            best = std::max(best, sub.shapes.share(shape));
    return best;
}

// The subfield whose texts have the shape most, or 0.
char subfieldWith(const TagSurvey &tag, Shape shape, double least)
{
    char code = 0;
    // Starting at the least share asked for keeps weaker subfields out, so the code stays 0 when
    // none reaches it. Equal shares go to the later code, the subfields standing in code order:
    // with 0.5 in both b and c, the answer is c.
    double best = least;
    for (const SubfieldSurvey &sub : tag.subfields)
        if (sub.shapes.share(shape) >= best) {
            best = sub.shapes.share(shape);
            code = sub.code;
        }
    return code;
}

// A text of its own in nearly every occurrence: a record number, not a volume or a port.
bool isMostlyDistinct(const TagSurvey &tag)
{
    // Counting stops at kDistinctCounted, so a full count says nothing against the occurrences and
    // is taken as distinct by itself. Below that, nine in ten must differ: 950 texts in 1,000
    // fields pass (9,500 against 9,000), 200 do not.
    return tag.distinctValues >= TagSurvey::kDistinctCounted
        || tag.distinctValues * 10 >= tag.occurrences * 9;
}

bool isPersonalData(const TagSurvey &tag)
{
    // An e-mail share of 0.3 is enough, while phone numbers and personal ids need half of the
    // texts.
    return share(tag, Shape::Email) >= 0.3 || share(tag, Shape::Phone) >= 0.5
        || share(tag, Shape::PersonalId) >= 0.5;
}

// Where the data alone says a field goes; Unknown when it does not tell.
Target targetOfData(const TagSurvey &tag, std::uint64_t records)
{
    // The first test that holds wins, so their order is part of the answer. A field with e-mail
    // addresses in 40% of its texts and personal names in the other 60% is personal data here,
    // although it would pass the author test further down.
    if (isPersonalData(tag))
        return Target::PersonalData;
    if (share(tag, Shape::Isbn) >= 0.5)
        return Target::Isbn;
    if (share(tag, Shape::Issn) >= 0.5)
        return Target::Issn;
    if (share(tag, Shape::Url) >= 0.5)
        return Target::Url;
    if (share(tag, Shape::KeywordList) >= 0.5)
        return Target::Subject;
    // Codes in capitals ("BR", "US") are countries, though some are languages' too.
    if (share(tag, Shape::CountryCode) >= 0.7
        && share(tag, Shape::CountryCode) >= share(tag, Shape::LanguageCode))
        return Target::Country;
    // Codes that read more as languages than as countries come this far: with shares of 0.9 for
    // languages and 0.8 for countries, the second half of the country test fails.
    if (share(tag, Shape::LanguageCode) >= 0.7)
        return Target::Language;
    // Two ways to an imprint: a text that holds place and publisher together, or subfields b and c
    // where at least half of the texts in c are years. Each subfield is tested for before it is
    // read, since an absent one gives a null pointer.
    if (share(tag, Shape::PlacePublisher) >= 0.5
        || (tag.subfield('b') && tag.subfield('c')
            && tag.subfield('c')->shapes.share(Shape::Year) >= 0.5))
        return Target::Imprint;
    if (share(tag, Shape::PageCount) >= 0.5)
        return Target::Physical;
    if (share(tag, Shape::Illustrations) >= 0.7)
        return Target::Illustrations;
    if (share(tag, Shape::PersonalName) >= 0.6)
        return Target::PersonalAuthor;
    // Looks at the field's own shapes and not at share(), so that a subfield of years deep in a
    // larger field does not make the whole a date. The two shares are added, so a mix passes: 0.4
    // dates and 0.35 years give 0.75. The limit of 20 characters holds for the longest field.
    if (tag.shapes.share(Shape::Date) + tag.shapes.share(Shape::Year) >= 0.7 && tag.maxLength <= 20)
        return Target::Date;
    // Four conditions together: nearly all numbers, never repeated in a record, present in nine
    // records of ten, and nearly all different. A volume number in each record meets the first
    // three and fails the last.
    if (tag.shapes.share(Shape::Number) >= 0.95 && tag.mostRepeats == 1
        && tag.records * 10 >= records * 9 && isMostlyDistinct(tag))
        return Target::ControlNumber;
    if (share(tag, Shape::CorporateName) >= 0.5)
        return Target::CorporateAuthor;
    // A tenth is enough because this test comes late: fields that read as names, dates, codes or
    // corporate bodies have been answered already.
    if (tag.shapes.share(Shape::LeadingMarkup) >= 0.1 && tag.mostRepeats == 1)
        return Target::Title;
    return Target::Unknown;
}

// Whether the data bears out what the name says.
bool dataFits(Target target, const TagSurvey &tag, std::uint64_t records)
{
    // The same target from the data alone is the strongest support. The tests below are weaker and
    // serve fields whose data says something else or nothing.
    const Target data = targetOfData(tag, records);
    if (data == target)
        return true;
    // Personal data contradicts any other name, even Housekeeping, which accepts all other data
    // below.
    if (data == Target::PersonalData)
        return false;
    // Reads as words: at least one field of four characters or more, and fewer than half of the
    // texts plain numbers.
    const bool text = tag.maxLength >= 4 && tag.shapes.share(Shape::Number) < 0.5;
    switch (target) {
    case Target::Title:
    case Target::OtherTitle:
    case Target::ParallelTitle:
    case Target::HostTitle:
    case Target::Series:
    case Target::Note:
    case Target::Abstract:
    case Target::Rights:
    case Target::Edition:
    case Target::Publisher:
    case Target::Place:
        // Free text has no shape that proves it a title or a note, so these names are believed
        // unless the data contradicts them. A field named "Notes" that holds web addresses fails
        // here, and proposeProfile then takes it as a URL.
        return text && data != Target::Date && data != Target::Url;
    case Target::PersonalAuthor:
        // Half of the 0.6 that targetOfData asks for, since the name already says author.
        return share(tag, Shape::PersonalName) >= 0.3;
    case Target::CorporateAuthor:
    case Target::Meeting:
        return text;
    case Target::Subject:
        return text || share(tag, Shape::KeywordList) > 0;
    case Target::Date:
        // Whole dates count as well as years, although proposeProfile places a field of whole
        // dates nowhere and leaves it local.
        return share(tag, Shape::Year) + share(tag, Shape::Date) >= 0.5;
    case Target::Illustrations:
        return share(tag, Shape::Illustrations) >= 0.5;
    case Target::Physical:
    case Target::HostPages:
    case Target::HostVolume:
    case Target::HostIssue:
        // The limit is on the longest field, so a single text of more than 40 characters is enough
        // to fail.
        return tag.maxLength <= 40;
    case Target::ControlNumber:
        // Numbers are not asked for, so identifiers with letters in them fit too; what counts is
        // one for each record that has the field, and nearly all different.
        return tag.mostRepeats == 1 && isMostlyDistinct(tag);
    case Target::Country:
        // The second test takes in short codes whose shape is not recognised as a country's, so
        // long as no field is longer than three characters.
        return share(tag, Shape::CountryCode) >= 0.5 || tag.maxLength <= 3;
    case Target::Housekeeping:
        return true;
    case Target::Language:
        return share(tag, Shape::LanguageCode) >= 0.5;
    case Target::Imprint:
        // A name that says imprint needs little support: a single year among the texts share()
        // looks at is enough.
        return data == Target::Imprint || share(tag, Shape::Year) > 0;
    case Target::Isbn:
    case Target::Issn:
    case Target::Url:
    case Target::PersonalData:
    case Target::Unknown:
        // These have shapes of their own, so nothing short of targetOfData giving the same target
        // bears them out, and that was answered at the top.
        return false;
    }
    return false;
}

// Groups the digits in threes from the right: a comma goes before a digit when the digits from it
// to the end are a multiple of three. 1234567 gets them before its second and fifth digits, where
// 6 and 3 are left: 1,234,567.
std::string number(std::uint64_t n)
{
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0)
            out += ',';
        out += digits[k];
    }
    return out;
}

// "\"Title\": 150/150 records, never repeated, 8–160 characters, markup <The> in 31".
std::string evidenceOf(const TagSurvey &tag, std::uint64_t records)
{
    // The text becomes the comment behind a rule, so that a reader can judge the rule without
    // looking at the survey.
    std::string text;
    if (!tag.name.empty())
        text += "\"" + tag.name + "\": ";
    text += number(tag.records) + "/" + number(records) + " records";
    if (tag.mostRepeats <= 1)
        text += ", never repeated";
    else
        text += ", repeated in " + number(tag.repeatedRecords) + " (up to "
            + std::to_string(tag.mostRepeats) + ")";
    text += ", " + std::to_string(tag.minLength)
        + (tag.minLength == tag.maxLength ? "" : "–" + std::to_string(tag.maxLength))
        + " characters";
    // A field whose one subfield is a lists no codes, as that is what text without delimiters is
    // decoded to.
    std::string codes;
    for (const SubfieldSurvey &sub : tag.subfields)
        if (sub.code != 'a' || tag.subfields.size() > 1)
            codes += sub.code;
    if (!codes.empty())
        text += ", subfields " + codes;
    // The shapes most of its texts have, the most frequent first.
    std::vector<std::pair<std::uint64_t, Shape>> shapes;
    for (std::size_t k = 0; k < kShapeCount; ++k) {
        const Shape shape = Shape(k);
        // The largest count of the field itself and its subfields, so that a shape found in one
        // subfield alone shows up.
        std::uint64_t count = tag.shapes[shape];
        for (const SubfieldSurvey &sub : tag.subfields)
            count = std::max(count, sub.shapes[shape]);
        // Listed from a tenth of the field's texts looked at: of 150, a shape in 15 is shown and
        // one in 14 is not. Plain numbers are left out.
        if (count > 0 && count * 10 >= std::max<std::uint64_t>(1, tag.shapes.values)
            && shape != Shape::Number)
            shapes.emplace_back(count, shape);
    }
    std::sort(shapes.begin(), shapes.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    // At most three shapes, to keep the comment to one readable line.
    for (std::size_t k = 0; k < shapes.size() && k < 3; ++k)
        text += std::string(", ") + shapeName(shapes[k].second) + " in " + number(shapes[k].first);
    // A large input's shapes are those of a sample of its records.
    if (!shapes.empty() && tag.shapes.values < tag.occurrences)
        text += " of " + number(tag.shapes.values) + " looked at";
    return text;
}

// What proposeProfile decides for one tag before the line of its rule is written. A marcTag still
// empty after its switch means that the field is not placed.
struct Placing
{
    // One tag, or two with a slash between them as in "100/700"; code further down reads the
    // second from the fifth character on.
    std::string marcTag;
    std::string indicators;
    // Words and renames separated by blanks, such as "into ^a=b" or "^a=- ^b=u merge=b". Later
    // steps search this text for "into", "^x=", "subtitle" and "merge=", so a changed spelling
    // must be changed there too.
    std::string options;
};

} // namespace

const char *surenessText(ProposedRule::Sureness sureness)
{
    switch (sureness) {
    case ProposedRule::Sureness::DefinitionsAndData:
        return "from the field definitions and the data";
    case ProposedRule::Sureness::DataOnly:
        return "from the data only";
    case ProposedRule::Sureness::Guessed:
        return "guessed";
    }
    // Reached by a value outside the enumeration, since each of its cases returns above.
    return "";
}

// Counts by placement and not by what the line says: when the tags are MARC 21's already, the
// placed rules have comments for lines, because the marc profile's own rules carry those fields.
std::size_t ProfileProposal::placed() const
{
    return std::size_t(std::count_if(rules.begin(), rules.end(), [](const ProposedRule &r) {
        return r.placement == ProposedRule::Placement::Placed;
    }));
}

std::size_t ProfileProposal::local() const
{
    return std::size_t(std::count_if(rules.begin(), rules.end(), [](const ProposedRule &r) {
        return r.placement == ProposedRule::Placement::Local;
    }));
}

std::size_t ProfileProposal::dropped() const
{
    return std::size_t(std::count_if(rules.begin(), rules.end(), [](const ProposedRule &r) {
        return r.placement == ProposedRule::Placement::Dropped;
    }));
}

std::string ProfileProposal::summary() const
{
    std::string text = std::to_string(placed()) + " fields placed, " + std::to_string(local())
        + " left local, " + std::to_string(dropped()) + " dropped (personal data)";
    // Without a title no field but personal data gets a target, so the counts before this read as
    // nothing placed; this says why.
    if (!bibliographic)
        text += "; no field reads as a title: not a catalogue of documents";
    // At most one of the two sentences is added, and neither when each record counted has a title
    // field.
    if (recordsWithoutTitle > 0 && requireTitle)
        text += "; " + number(recordsWithoutTitle)
            + " records without a title will go to the bad records (require 245)";
    else if (recordsWithoutTitle > 0)
        text += "; " + number(recordsWithoutTitle)
            + " records without a title will be written without a 245";
    return text;
}

std::string ProfileProposal::text() const
{
    std::string out = "# Proposed from the field definitions and the data of " + number(records)
        + " records: review every rule before use.\n"
          "# The format is in doc/profiles.md (installed: /usr/share/doc/veldra/profiles.md).\n";
    for (const std::string &setting : settings)
        out += setting + "\n";
    out += "\n# ISIS  MARC 21     indicators, subfields and text rules\n";
    for (const ProposedRule &rule : rules) {
        std::string line = rule.line;
        // The guard keeps long rules whole: resize would cut a line of more than 46 characters.
        // Shorter ones are padded so that their comments stand in one column.
        if (line.size() < 46)
            line.resize(46, ' ');
        out += line + " # " + rule.evidence + "; " + surenessText(rule.sureness) + "\n";
    }
    return out;
}

// A survey without tags is no special case: it gives no rules, and settings that say no field
// reads as a title.
ProfileProposal proposeProfile(const InputSurvey &survey)
{
    ProfileProposal proposal;
    proposal.records = survey.records;
    // At least 1, so that the tests for nine records in ten below cannot be met by a field with no
    // records when the survey is empty.
    const std::uint64_t records = std::max<std::uint64_t>(1, survey.records);

    // Tags that are MARC 21's already: most data fields begin with their indicators, and
    // the titles stand in 245.
    std::uint64_t dataOccurrences = 0, withIndicators = 0;
    // Fields without indicators by nature, the control fields, and tags outside MARC's three
    // digits are left out, so that they do not weigh against the share.
    for (const TagSurvey &tag : survey.tags)
        if (!tag.control && tag.tag >= 10 && tag.tag <= 999) {
            dataOccurrences += tag.occurrences;
            withIndicators += tag.indicatorsInText;
        }
    const TagSurvey *marcTitle = survey.tag(245);
    // Both halves are needed: two leading characters that look like indicators could be chance,
    // and a tag 245 could be any field of a home-made layout. 600 of 1,000 data fields with
    // indicators and 245 in 480 of 900 records pass, as 1,200 and 960 reach 1,000 and 900.
    proposal.marcTagged = dataOccurrences > 0 && withIndicators * 2 >= dataOccurrences && marcTitle
        && marcTitle->records * 2 >= survey.records;

    // The profile is named after the first input: "/data/My base.mst" gives "Mybase". This name
    // stays when there are no inputs or nothing usable is left of the file name.
    std::string name = "proposed";
    if (!survey.inputs.empty()) {
        std::string stem = survey.inputs.front();
        // The directory goes before the extension is looked for; otherwise a dot in a directory
        // name, as in "/data.v2/base", would cut the path there.
        if (const std::size_t slash = stem.find_last_of('/'); slash != std::string::npos)
            stem = stem.substr(slash + 1);
        // A dot at the very front is not taken for an extension, which would leave an empty name.
        if (const std::size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0)
            stem.resize(dot);
        // Letters, digits, hyphens and underscores alone are kept, so the name has no blank or #
        // that could upset its settings line.
        std::string safe;
        for (char c : stem)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '-' || c == '_')
                safe += c;
        if (!safe.empty())
            name = safe;
    }

    if (proposal.marcTagged) {
        proposal.settings = {
            "name " + name, "",
            "# The tags are MARC 21 tags already, the indicators the first two characters of",
            "# each field's text (" + number(withIndicators) + " of " + number(dataOccurrences)
                + " data fields): the marc profile's settings and rules, as it has them."};
        // The built-in profile's own lines, so that the proposal keeps in step with it.
        std::set<int> marcRuleTags;
        std::istringstream marc(builtInProfileText("marc"));
        for (std::string line; std::getline(marc, line);) {
            // A # begins a comment at the start of a line or after a blank; one inside a word is
            // part of the line and stays.
            if (const std::size_t hash = line.find('#');
                hash != std::string::npos && (hash == 0 || line[hash - 1] == ' '))
                line.resize(hash);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
                line.pop_back();
            // The built-in name is left out because the proposal's own name line already stands
            // first.
            if (line.empty() || line.rfind("name ", 0) == 0)
                continue;
            // A line that begins with a digit is a rule. std::stoi stops at the first character
            // that is no digit, so the tag at the line's start is what is kept, whatever follows
            // it.
            if (line[0] >= '0' && line[0] <= '9')
                marcRuleTags.insert(std::stoi(line));
            proposal.settings.push_back(line);
        }
        // The blank that ends the prefix makes the tag match whole: without it, tag 9 would be
        // found in a line for tag 90.
        const auto leaderCells = [&](int tag) {
            const std::string prefix = "leader-cells " + std::to_string(tag) + " ";
            return std::any_of(proposal.settings.begin(), proposal.settings.end(),
                               [&](const std::string &s) { return s.rfind(prefix, 0) == 0; });
        };
        for (const TagSurvey &tag : survey.tags) {
            ProposedRule rule;
            rule.isisTag = tag.tag;
            rule.evidence = evidenceOf(tag, records);
            // A tag may have both a rule and a leader-cells line. Texts of at most one character
            // then count as leader cells, in the next branch; longer ones follow the rule.
            if (marcRuleTags.count(tag.tag) > 0 && !(leaderCells(tag.tag) && tag.maxLength <= 1)) {
                rule.placement = ProposedRule::Placement::Placed;
                rule.sureness = ProposedRule::Sureness::DefinitionsAndData;
                rule.line = "# " + std::to_string(tag.tag) + " (the marc profile's rule above)";
            } else if (leaderCells(tag.tag) && tag.maxLength <= 1) {
                rule.placement = ProposedRule::Placement::Placed;
                rule.sureness = ProposedRule::Sureness::DataOnly;
                rule.marcTag = "LDR";
                rule.line = "# " + std::to_string(tag.tag) + " leader cells (above)";
            } else if (tag.tag > 999) {
                rule.placement = ProposedRule::Placement::Local;
                rule.sureness = ProposedRule::Sureness::Guessed;
                rule.line = "# " + std::to_string(tag.tag) + " local";
                rule.evidence += "; a tag above 999 that `* =` cannot keep (a MARC tag has three "
                                 "digits): kept as a local field";
            } else if (isPersonalData(tag)) {
                rule.placement = ProposedRule::Placement::Dropped;
                rule.sureness = ProposedRule::Sureness::DataOnly;
                // The one live rule of this branch, where the other lines are comments: without
                // it, "* =" would carry the field into the catalogue. It is reached for tags the
                // marc profile has no rule for.
                rule.line = std::to_string(tag.tag) + " drop";
                rule.evidence += "; personal data, left out of the catalogue";
            } else {
                rule.placement = ProposedRule::Placement::Placed;
                rule.sureness = tag.name.empty() ? ProposedRule::Sureness::DataOnly
                                                 : ProposedRule::Sureness::DefinitionsAndData;
                const std::string digits = std::to_string(tag.tag);
                // Padded with zeros to three digits: 5 gives "005", 90 gives "090". The minimum
                // keeps the unsigned subtraction from wrapping.
                rule.marcTag =
                    std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
                // "* =" keeps it, with the indicators of its text (a rule would set them).
                rule.line = "# " + std::to_string(tag.tag) + " " + rule.marcTag + " (* =)";
            }
            proposal.rules.push_back(std::move(rule));
        }
        return proposal;
    }

    // Each tag's target, from its name and its data.
    struct Candidate
    {
        // Points into survey.tags, as do the title, date, language and place pointers below. The
        // survey is not changed here, so they hold for the whole call.
        const TagSurvey *tag;
        Target target;
        ProposedRule::Sureness sureness;
        std::string why = {}; // what the data alone showed, for the comment
    };
    std::vector<Candidate> candidates;
    // Whether the records are articles with a host journal. It sends dates and ISSNs to 773
    // instead of 260 and 022, and decides the leader, so it must be final before the loop that
    // writes the rules.
    bool anyHost = false;
    for (const TagSurvey &tag : survey.tags) {
        Target byName = targetOfName(tag.name);
        // Fields under a heading of personal data ("Data of requester") are personal data.
        if (const auto it = survey.definitions.fields.find(tag.tag);
            it != survey.definitions.fields.end() && !it->second.heading.empty()
            && targetOfName(it->second.heading) == Target::PersonalData && byName != Target::Note)
            byName = Target::PersonalData;
        const Target byData = targetOfData(tag, records);
        // "Year of publication", "Fecha de publicación": an imprint's name on a field of
        // years alone is the date of the imprint.
        if (byName == Target::Imprint && byData == Target::Date && tag.subfields.size() <= 1)
            byName = Target::Date;
        Candidate c {&tag, Target::Unknown, ProposedRule::Sureness::Guessed};
        // Either source is enough, and it outranks all other readings: a field dropped without
        // need can be put back by hand, while a personal detail carried over would be in the
        // catalogue.
        if (byData == Target::PersonalData || byName == Target::PersonalData) {
            c.target = Target::PersonalData;
            c.sureness = byData == byName        ? ProposedRule::Sureness::DefinitionsAndData
                : byName == Target::PersonalData ? ProposedRule::Sureness::Guessed
                                                 : ProposedRule::Sureness::DataOnly;
            if (byName == Target::PersonalData && !tag.name.empty())
                c.sureness = byData == Target::PersonalData
                    ? ProposedRule::Sureness::DefinitionsAndData
                    : ProposedRule::Sureness::DefinitionsAndData;
        } else if (byName != Target::Unknown) {
            // The name leads here; the data may confirm it, weaken it to a guess, or in the cases
            // below replace it.
            c.target = byName;
            c.sureness = dataFits(byName, tag, records) ? ProposedRule::Sureness::DefinitionsAndData
                                                        : ProposedRule::Sureness::Guessed;
            // A name that says little and data that says more: an identifier that holds
            // ISBNs, a date field of years.
            const bool identifier = byData == Target::Isbn || byData == Target::Issn
                || byData == Target::Url || byData == Target::ControlNumber;
            // Replacing needs a name the data does not bear out, and either an unmistakable shape
            // in the data or one of the vague names. An "Edition" field full of years stays an
            // edition, marked as guessed, while one full of ISBNs becomes an ISBN field.
            if (c.sureness == ProposedRule::Sureness::Guessed && byData != Target::Unknown
                && (identifier || byName == Target::Unknown || byName == Target::ControlNumber
                    || byName == Target::Date)) {
                c.target = byData;
                c.sureness = ProposedRule::Sureness::DataOnly;
            }
        } else if (byData != Target::Unknown) {
            c.target = byData;
            c.sureness = ProposedRule::Sureness::DataOnly;
        }
        anyHost = anyHost || c.target == Target::HostTitle;
        candidates.push_back(c);
    }

    // Without a journal named, an ISSN whose check digits hold beside a text that every
    // record with the ISSN has, never repeated, with as few different texts as the ISSNs
    // (one journal, one ISSN): the journal the records are articles of. The short numbers
    // right after it are its volume and issue.
    const auto withTarget = [&](Target target) {
        // Looks at the candidates as they stand when it is called, so the same question can have
        // another answer after a pass has changed targets. Gives the first in tag order, or the
        // end when there is none.
        return std::find_if(candidates.begin(), candidates.end(),
                            [target](const Candidate &c) { return c.target == target; });
    };
    if (!anyHost && withTarget(Target::Issn) != candidates.end()) {
        const TagSurvey &issn = *withTarget(Target::Issn)->tag;
        Candidate *journal = nullptr;
        for (Candidate &c : candidates) {
            const TagSurvey &tag = *c.tag;
            // Passed over are fields with a target, repeated or control fields, those in fewer
            // than nine tenths as many records as the ISSN, short texts, numbers and samples of a
            // single word. The limit on different texts leaves room for variant spellings: 10
            // ISSNs allow up to 21 titles.
            if (c.target != Target::Unknown || tag.mostRepeats != 1 || tag.control
                || tag.records * 10 < issn.records * 9 || tag.minLength < 5
                || tag.distinctValues > 2 * issn.distinctValues + 1
                || tag.shapes.share(Shape::Number) > 0.1
                || tag.sample.find(' ') == std::string::npos)
                continue;
            // Of several texts that qualify, the one with the nearest tag number wins, and the
            // earlier one on a tie: beside an ISSN in 30, a text in 28 is taken before one in 35.
            if (!journal || std::abs(tag.tag - issn.tag) < std::abs(journal->tag->tag - issn.tag))
                journal = &c;
        }
        if (journal) {
            journal->target = Target::HostTitle;
            journal->sureness = ProposedRule::Sureness::DataOnly;
            journal->why = "; the text its records share beside the ISSN in "
                + std::to_string(issn.tag) + ": the journal";
            // Set by hand, because the loop that gathers it has already run; dates and the ISSN
            // now go into the host item.
            anyHost = true;
            int parts = 0;
            // Starts at the field after the journal and takes at most two, with tags no more than
            // 5 above it. With the journal in 30 and short numbers in 31, 32 and 33, the first is
            // the volume, the second the issue, and the third is not touched.
            for (auto it = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const Candidate &c) { return &c == journal; })
                     + 1;
                 it != candidates.end() && parts < 2 && it->tag->tag <= journal->tag->tag + 5;
                 ++it) {
                const TagSurvey &tag = *it->tag;
                // A field that already means something ends the run. A control number does not,
                // since a short number that differs in nearly each record can pass for one.
                if (it->target != Target::Unknown && it->target != Target::ControlNumber)
                    break;
                if (tag.mostRepeats != 1 || tag.maxLength > 5
                    || tag.shapes.share(Shape::Number) < 0.9)
                    break;
                // The count goes up in this test, so it is 1 for the volume and 2 for the issue
                // when the next statement picks the word.
                it->target = parts++ == 0 ? Target::HostVolume : Target::HostIssue;
                it->why = std::string("; a short number after the journal in ")
                    + std::to_string(journal->tag->tag) + ": its "
                    + (parts == 1 ? "volume" : "issue");
                it->sureness = ProposedRule::Sureness::Guessed;
            }
        }
    }

    // Without a title named, the text that every record has, never a number, of the
    // lengths titles have; texts hundreds of characters long are abstracts.
    if (std::none_of(candidates.begin(), candidates.end(),
                     [](const Candidate &c) { return c.target == Target::Title; })) {
        Candidate *best = nullptr;
        for (Candidate &c : candidates) {
            const TagSurvey &tag = *c.tag;
            // In nine records of ten, the shortest text at least 5 characters and the longest
            // between 30 and 400, and hardly ever a number. Fields that already have a target are
            // not taken from it.
            if (c.target != Target::Unknown || tag.records * 10 < records * 9 || tag.minLength < 5
                || tag.maxLength > 400 || tag.maxLength < 30
                || tag.shapes.share(Shape::Number) > 0.1)
                continue;
            // The field with the longest text wins, and the earlier one when two are equal.
            if (!best || tag.maxLength > best->tag->maxLength)
                best = &c;
        }
        if (best) {
            best->target = Target::Title;
            best->sureness = ProposedRule::Sureness::Guessed;
        }
    }
    // Runs after the title has been chosen and takes what is left. Both limits are needed: a notes
    // field with one very long text usually has short ones too and so stays Unknown.
    for (Candidate &c : candidates)
        if (c.target == Target::Unknown && c.tag->minLength >= 100 && c.tag->maxLength >= 500) {
            c.target = Target::Abstract;
            c.sureness = ProposedRule::Sureness::DataOnly;
        }

    // No field reads as a title: the records describe no documents (copies, servers, a
    // word list). A MARC 21 record without a title is no catalogue record, and any field
    // placed would be a guess: every field stays local for the cataloguer to decide.
    proposal.bibliographic = withTarget(Target::Title) != candidates.end();
    if (!proposal.bibliographic)
        for (Candidate &c : candidates)
            if (c.target != Target::PersonalData) {
                // Personal data keeps its target, so it is still dropped from a database that has
                // no titles. A host journal found earlier no longer matters: the cases that ask
                // for it have lost their targets, and the settings return before they use it.
                c.target = Target::Unknown;
                c.sureness = ProposedRule::Sureness::Guessed;
            }

    // The title: the first title of the database, in the order of its tags; without one
    // named, the field the data marks as one. Later ones are other titles.
    bool haveTitle = false, haveControl = false, haveDate = false, secondTitle = false;
    bool haveCountry = false;
    // Later title fields and their conditions refer to this tag.
    const TagSurvey *firstTitle = nullptr;
    // The sources of the fixed positions in 008, named in the settings at the end. Mostly the
    // first field in tag order that can serve fills each; a country is the exception.
    const TagSurvey *dateTag = nullptr, *languageTag = nullptr, *placeTag = nullptr;
    // 0 stands for the whole field; a code is written behind the tag, as in "26^c".
    char dateCode = 0, placeCode = 0;
    // One rule for each candidate, in tag order, so "first" in the cases below means the lowest
    // tag.
    for (Candidate &c : candidates) {
        const TagSurvey &tag = *c.tag;
        ProposedRule rule;
        rule.isisTag = tag.tag;
        rule.sureness = c.sureness;
        rule.evidence = evidenceOf(tag, records) + c.why;
        Placing p;
        const auto subfieldOr = [&](Shape shape, double least) {
            const char code = subfieldWith(tag, shape, least);
            return code;
        };
        switch (c.target) {
        case Target::Title:
            if (!haveTitle) {
                haveTitle = true;
                firstTitle = &tag;
                // 245 is not repeated in MARC 21, so a field that repeats needs a second tag for
                // the titles after the first, with indicators of their own.
                p.marcTag = tag.mostRepeats > 1 ? "245/246" : "245";
                p.indicators = "ind1=main ind2=nonfiling";
                if (tag.mostRepeats > 1)
                    p.indicators += " rest-ind1=3 rest-ind2=1";
                // Taken out again below when the field has a subfield b of its own.
                p.options = "subtitle";
            } else if (!secondTitle && firstTitle) {
                // A second title field: the title of the records without the first (ODDS: a
                // book's title in 18 where a chapter's would stand in 12).
                secondTitle = true;
                p.marcTag = "245";
                p.indicators = "ind1=main ind2=nonfiling";
                p.options = "when=!" + std::to_string(firstTitle->tag);
            } else {
                // Third and later title fields, which become added titles.
                p.marcTag = "740";
                p.indicators = "ind1=0";
            }
            break;
        case Target::OtherTitle:
            p.marcTag = "740";
            p.indicators = "ind1=0";
            break;
        case Target::ParallelTitle:
            p.marcTag = "246";
            // In MARC 21 these say: no note, an added entry, and a parallel title.
            p.indicators = "ind1=3 ind2=1";
            p.options = "subtitle";
            break;
        case Target::PersonalAuthor:
            // A record has one main entry, so the further names need the added entry's tag.
            p.marcTag = "100/700";
            p.indicators = "ind1=name";
            break;
        case Target::CorporateAuthor:
            p.marcTag = "110/710";
            // In MARC 21, a name in direct order; the same value serves meetings below.
            p.indicators = "ind1=2";
            break;
        case Target::Meeting:
            p.marcTag = "111/711";
            p.indicators = "ind1=2";
            break;
        case Target::Edition:
            p.marcTag = "250";
            break;
        case Target::Imprint:
            p.marcTag = "260";
            // With a single subfield the text is one piece and has no parts to assign.
            if (!tag.subfields.empty() && tag.subfields.size() > 1)
                p.options = "^a=a ^b=b ^c=c";
            // The first field with years in at least half of one subfield's texts dates the
            // record. For tag 26 with a, b and years in c the setting becomes "date 26^c"; with
            // one subfield it is "date 26", the year being looked for in the whole text.
            if (const char c2 = subfieldOr(Shape::Year, 0.5); c2 && !dateTag) {
                dateTag = &tag;
                dateCode = tag.subfields.size() > 1 ? c2 : 0;
            }
            if (!placeTag && tag.subfield('a') && tag.subfields.size() > 1) {
                placeTag = &tag;
                placeCode = 'a';
            }
            break;
        case Target::Place:
            // Place, publisher and date in fields of their own fill a single 260 through "into",
            // as $a, $b and $c; without it they would stand in separate fields.
            p.marcTag = "260";
            p.options = "into";
            if (!placeTag)
                placeTag = &tag;
            break;
        case Target::Publisher:
            p.marcTag = "260";
            p.options = "into ^a=b";
            break;
        case Target::Date:
            // Whole dates (19980512) are when a record was made or handled; the work's date
            // is a year ("1985", "c1985"), and one such field gives it.
            if (tag.shapes.share(Shape::Date) >= 0.5 || haveDate)
                break;
            // A field turned away above keeps an empty marcTag and so becomes local. The flag is
            // set here and not before, so that a field of whole dates does not use up the one
            // place for a year.
            haveDate = true;
            // An article has the date of the journal it appeared in, so it goes to $d of the host
            // item, which holds the host's publication data.
            p.marcTag = anyHost ? "773" : "260";
            p.options = anyHost ? "into ind1=0 ^a=d" : "into ^a=c";
            if (anyHost)
                p.indicators.clear();
            // An imprint met earlier that holds the year keeps its role for 008; this field is
            // still placed.
            if (!dateTag)
                dateTag = &tag;
            break;
        case Target::Physical:
            // Beside a field of illustrations, both fill one 300: the extent in $a.
            p.marcTag = "300";
            if (withTarget(Target::Illustrations) != candidates.end())
                p.options = "into ^a=a";
            break;
        case Target::Illustrations:
            p.marcTag = "300";
            // The illustrations fill $b of the same 300. MARC 21 does not repeat that subfield,
            // hence the merge.
            p.options = "into ^a=b merge=b";
            break;
        case Target::Series:
            p.marcTag = "490";
            // In MARC 21, a series statement without a traced entry.
            p.indicators = "ind1=0";
            break;
        case Target::Note:
            p.marcTag = "500";
            break;
        case Target::Abstract:
            p.marcTag = "520";
            break;
        case Target::Rights:
            p.marcTag = "540";
            break;
        case Target::Subject:
            p.marcTag = "653";
            // One text that reads as a keyword list is enough for the option.
            if (share(tag, Shape::KeywordList) > 0)
                p.options = "keywords";
            break;
        case Target::Isbn:
            p.marcTag = "020";
            break;
        case Target::Issn:
            // Beside a host journal the ISSN is the journal's and not the record's own, so it goes
            // to $x of the host item.
            p.marcTag = anyHost ? "773" : "022";
            if (anyHost)
                p.options = "into ind1=0 ^a=x";
            break;
        case Target::Language:
            p.marcTag = "041";
            p.options = "into language";
            // 041 can take several language fields, but 008 has room for one: the first.
            if (!languageTag)
                languageTag = &tag;
            break;
        case Target::Url:
            p.marcTag = "856";
            p.indicators = "ind1=4";
            // Where the addresses stand in another subfield than a, the text in a is left out and
            // that subfield becomes $u: for b, "^a=- ^b=u". A code of 0, when no subfield has half
            // of its texts as addresses, is treated like a.
            if (const char code = subfieldOr(Shape::Url, 0.5); code && code != 'a')
                p.options = std::string("^a=- ^") + code + "=u";
            else
                p.options = "^a=u";
            break;
        case Target::HostTitle:
            p.marcTag = "773";
            p.options = "into ind1=0 ^a=t";
            break;
        case Target::HostVolume:
            p.marcTag = "773";
            // Volume, issue and pages share $g of the host item, so each is merged into it and
            // needs a prefix to tell it apart: 12 becomes "v. 12".
            p.options = "into ind1=0 ^a=g merge=g prefix=\"v. \"";
            break;
        case Target::HostIssue:
            p.marcTag = "773";
            p.options = "into ind1=0 ^a=g merge=g prefix=\"n. \"";
            break;
        case Target::HostPages:
            p.marcTag = "773";
            p.options = "into ind1=0 ^a=g merge=g prefix=\"p. \"";
            break;
        case Target::ControlNumber:
            // A record has one 001. The first number field that never repeats takes it; the others
            // stay without a tag and become local.
            if (!haveControl && tag.mostRepeats == 1) {
                haveControl = true;
                p.marcTag = "001";
            }
            break;
        case Target::Country:
            // 044 is not repeated: one field of countries, the others local.
            if (haveCountry)
                break;
            haveCountry = true;
            p.marcTag = "044";
            p.options = "^a=c";
            // Replaces a place found earlier, and later ones cannot replace it, because the
            // imprint and place cases fill an empty placeTag alone.
            placeTag = &tag; // a country's code says more than an imprint's city
            placeCode = 0;
            break;
        // None of these sets a tag. Personal data is told apart from the rest by its target
        // further down, where it gets a drop rule.
        case Target::Housekeeping:
        case Target::PersonalData:
        case Target::Unknown:
            break;
        }
        // Subfields the MARC field does not define: a name's others (affiliations, places)
        // joined in $u, as its affiliation; a title's (a language code) left out.
        static const std::map<Target, std::string> kDefined = {{Target::PersonalAuthor, "abcdejqu"},
                                                               {Target::CorporateAuthor, "abcdenu"},
                                                               {Target::Meeting, "acdenqu"},
                                                               {Target::Title, "abcfghknps"},
                                                               {Target::ParallelTitle, "abfginp"},
                                                               {Target::OtherTitle, "anp"},
                                                               {Target::Imprint, "abcefg"},
                                                               {Target::Physical, "abcefg"},
                                                               {Target::Series, "alvx"}};
        // Targets not in the table are left as they are, and so are "into" rules, whose options
        // already say where their text goes.
        if (const auto defined = kDefined.find(c.target); defined != kDefined.end()
            && !p.marcTag.empty() && p.options.find("into") == std::string::npos) {
            const bool name = c.target == Target::PersonalAuthor
                || c.target == Target::CorporateAuthor || c.target == Target::Meeting;
            // Collects a rename for each subfield the MARC field lacks and the options do not yet
            // name. An author field with a and z gets "^z=u merge=u", as several texts may now
            // meet in $u; a title field with l gets "^l=-", with no merge.
            std::string renames;
            bool merged = false;
            for (const SubfieldSurvey &sub : tag.subfields)
                if (defined->second.find(sub.code) == std::string::npos
                    && p.options.find(std::string("^") + sub.code + "=") == std::string::npos) {
                    renames += std::string(" ^") + sub.code + (name ? "=u" : "=-");
                    merged = merged || name;
                }
            if (merged)
                renames += " merge=u";
            // Each rename starts with a blank, which is dropped when it would begin the options.
            if (!renames.empty())
                p.options += (p.options.empty() ? renames.substr(1) : renames);
        }
        // A title with a ^b of its own keeps it: cut at ": " too, it would have two $b.
        if (const std::size_t at = p.options.find("subtitle");
            at != std::string::npos && tag.subfield('b')) {
            // 8 is the length of the word "subtitle". The loops tidy up the blanks left around it:
            // "subtitle ^l=-" ends as "^l=-". This must follow the renames, which are added behind
            // the word.
            p.options.erase(at, 8);
            while (p.options.find("  ") != std::string::npos)
                p.options.erase(p.options.find("  "), 1);
            while (!p.options.empty() && p.options.back() == ' ')
                p.options.pop_back();
            while (!p.options.empty() && p.options.front() == ' ')
                p.options.erase(0, 1);
        }
        // A subfield MARC 21 does not repeat that a field would carry twice (an ISIS
        // subfield repeated in one field, two renamed to one code): joined in one.
        std::string nrNote;
        // "into" rules are left to the pass after this loop, since several fields may fill their
        // subfield and all rules must be known first. A rule that already merges is full, as one
        // rule joins one code.
        if (!p.marcTag.empty() && !tag.control && p.options.find("into") == std::string::npos
            && p.options.find("merge=") == std::string::npos) {
            std::map<char, int> sources;
            std::set<char> repeated;
            for (const SubfieldSurvey &sub : tag.subfields) {
                // Where a subfield ends up: under its own code in small letters, unless the
                // options rename it. In "^x=u" the new code is the fourth character, so it stands
                // 3 after the place found.
                char to =
                    sub.code >= 'A' && sub.code <= 'Z' ? char(sub.code - 'A' + 'a') : sub.code;
                if (const std::size_t at = p.options.find(std::string("^") + sub.code + "=");
                    at != std::string::npos && at + 3 < p.options.size())
                    to = p.options[at + 3];
                if (to == '-')
                    continue;
                // Counts the ISIS subfields that land on one MARC code; two or more may meet in
                // one field.
                ++sources[to];
                if (sub.mostInField > 1)
                    repeated.insert(to);
            }
            // The subtitle cut from the title makes a $b that no ISIS subfield shows.
            if (p.options.find("subtitle") != std::string::npos)
                ++sources['b'];
            for (const auto &[code, n] : sources) {
                // For a pair such as "100/700" both tags are asked, and a code that either one
                // does not repeat is joined, since the same rule writes both.
                const bool nonRepeatable = !isRepeatableSubfield(p.marcTag.substr(0, 3), code)
                    || (p.marcTag.size() > 4
                        && !isRepeatableSubfield(p.marcTag.substr(4, 3), code));
                // Not being repeatable matters only if texts can meet. A title field that once
                // held two b in one field has a single source but is marked as repeated, so it
                // gets "merge=b".
                if (nonRepeatable && (n > 1 || repeated.count(code) > 0)) {
                    p.options += std::string(p.options.empty() ? "" : " ") + "merge=" + code;
                    nrNote = std::string("; MARC 21 does not repeat ") + p.marcTag.substr(0, 3)
                        + " $" + code + ": its texts joined in one";
                    break; // a rule joins one code
                }
            }
        }
        rule.evidence += nrNote;
        if (c.target == Target::PersonalData) {
            rule.placement = ProposedRule::Placement::Dropped;
            rule.line = std::to_string(tag.tag) + " drop";
            rule.evidence += "; looks like personal data, kept out of the catalogue";
        } else if (p.marcTag.empty()) {
            rule.placement = ProposedRule::Placement::Local;
            // However well name and data agreed on what the field holds, the proposal found no
            // place for it.
            rule.sureness = ProposedRule::Sureness::Guessed;
            // A comment and not a rule: the field is kept as a local one without being mapped.
            rule.line = "# " + std::to_string(tag.tag) + " local";
            rule.evidence += !proposal.bibliographic
                ? "; no field of the database reads as a title: kept as a local field"
                : c.target == Target::Housekeeping ? "; of the record's handling or the copy, not "
                                                     "of the document: kept as a local field"
                : c.target == Target::ControlNumber
                ? "; a second record number: kept as a local field"
                : "; neither its name nor its data says where it goes: kept as a local field";
        } else {
            rule.placement = ProposedRule::Placement::Placed;
            rule.marcTag = p.marcTag;
            rule.indicators = p.indicators;
            rule.subfields = p.options;
            std::string line = std::to_string(tag.tag);
            // The columns match the heading written by text(): the MARC tag starts after 8
            // characters and the options after 20.
            line.resize(8, ' ');
            line += p.marcTag;
            // "into" comes first among the options, as the shipped profiles write it.
            std::string options = p.options;
            std::string into;
            if (options.rfind("into", 0) == 0) {
                into = "into ";
                // Drops the blank behind "into" as well. When the word stands alone there is none,
                // and taking 5 from 4 characters would throw.
                options = options.substr(options.size() > 4 ? 5 : 4);
            }
            const std::string rest = into + p.indicators
                + (p.indicators.empty() || options.empty() ? "" : " ") + options;
            if (!rest.empty()) {
                if (line.size() < 20)
                    line.resize(20, ' ');
                else
                    line += ' ';
                line += rest;
            }
            // A rule with "into" alone would otherwise end in the blank put after it.
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            rule.line = line;
        }
        proposal.rules.push_back(std::move(rule));
    }

    // Subfields MARC 21 does not repeat (773 $d, $t, $x) that a repeated field or several
    // `into` rules would fill more than once: their texts are joined in one.
    std::map<std::pair<std::string, char>, int> intoTargets;
    std::set<std::pair<std::string, char>> repeatedInto;
    const auto intoTarget = [](const ProposedRule &rule) {
        // The code that a's text is renamed to: "into ^a=x" gives x. Options without a rename of
        // a, such as "into language", fill $a.
        const std::size_t at = rule.subfields.find("^a=");
        return rule.subfields.rfind("into", 0) == 0 && at != std::string::npos
                && at + 3 < rule.subfields.size()
            ? rule.subfields[at + 3]
            : 'a';
    };
    for (const ProposedRule &rule : proposal.rules)
        if (rule.placement == ProposedRule::Placement::Placed
            && rule.subfields.rfind("into", 0) == 0) {
            const auto key = std::make_pair(rule.marcTag, intoTarget(rule));
            ++intoTargets[key];
            // A single rule can fill a subfield twice as well, when its ISIS field repeats in a
            // record.
            if (const TagSurvey *tag = survey.tag(rule.isisTag); tag && tag->mostRepeats > 1)
                repeatedInto.insert(key);
        }
    for (ProposedRule &rule : proposal.rules) {
        if (rule.placement != ProposedRule::Placement::Placed
            || rule.subfields.rfind("into", 0) != 0
            || rule.subfields.find("merge=") != std::string::npos)
            continue;
        const auto key = std::make_pair(rule.marcTag, intoTarget(rule));
        // Two ISSN fields beside a journal both fill 773 $x, which MARC 21 does not repeat, so
        // each gets "merge=x". Two place fields into 260 $a stay as they are, because that
        // subfield may repeat.
        if (isRepeatableSubfield(rule.marcTag, key.second)
            || (intoTargets[key] < 2 && repeatedInto.count(key) == 0))
            continue;
        const std::string merge = std::string(" merge=") + key.second;
        // The line was already written from these options, so both must be extended together or
        // the profile's text would lack the merge.
        rule.subfields += merge;
        rule.line += merge;
        rule.evidence += std::string("; MARC 21 does not repeat ") + rule.marcTag + " $"
            + key.second + ": its texts joined in one";
    }

    // The records that have none of the title fields: without a 245 they are no catalogue
    // records, and a title made up for them would be invented data. `require 245` sends
    // them to the bad records, counted, where they can be mended by hand.
    std::vector<int> titleTags;
    // Matches "245" and "245/246" alike, and takes in the second title field, whose rule serves
    // the records without the first.
    for (const ProposedRule &rule : proposal.rules)
        if (rule.placement == ProposedRule::Placement::Placed && rule.marcTag.rfind("245", 0) == 0)
            titleTags.push_back(rule.isisTag);
    if (!titleTags.empty())
        proposal.recordsWithoutTitle = survey.recordsWithNone(titleTags);

    proposal.settings.push_back("name " + name);
    proposal.settings.push_back("");
    if (!proposal.bibliographic) {
        proposal.settings.push_back(
            "# No field of this database reads as a title: its records describe no documents");
        proposal.settings.push_back(
            "# (copies, loans, servers, a word list), and a MARC 21 record needs a 245. Every");
        proposal.settings.push_back(
            "# field is kept as a local field: map by hand what a catalogue should hold.");
        // Nothing more to set: the rules are all local or drops by now, and a leader or fixed
        // positions would describe documents there are none of.
        return proposal;
    }
    proposal.settings.push_back(
        anyHost ? "# Articles in journals (a host item names the journal): language material, "
                  "a serial's component part."
                : "# Monographs: language material. Encoding level unknown, ISBD punctuation "
                  "included.");
    // Leader positions 05 to 07 in MARC 21: n for a new record, a for language material, then b
    // for a component part of a serial or m for a monograph.
    proposal.settings.push_back(anyHost ? "leader 05 nab" : "leader 05 nam");
    proposal.settings.push_back("leader 17 ui");
    // Writes a field as the settings name it: "26^c" with a code, "26" when the code is 0.
    const auto ref = [](const TagSurvey *tag, char code) {
        return std::to_string(tag->tag) + (code ? std::string("^") + code : std::string());
    };
    if (dateTag || languageTag || placeTag)
        proposal.settings.push_back("");
    if (dateTag)
        proposal.settings.push_back("date " + ref(dateTag, dateCode)
                                    + "     # 008/07-10: the first year in it");
    if (languageTag)
        proposal.settings.push_back("language " + ref(languageTag, 0) + "     # 008/35-37");
    if (proposal.recordsWithoutTitle > 0) {
        std::string tags;
        for (int tag : titleTags)
            tags += (tags.empty() ? "" : ", ") + std::to_string(tag);
        // Where most records have a title, the few without one are records left half
        // made: they go to the bad records to be mended. Where half of them or more have
        // none, that is how the database describes its things (images, parts of a
        // document): they are written, counted, without a 245. None is made up.
        proposal.requireTitle = proposal.recordsWithoutTitle * 2 < survey.records;
        proposal.settings.push_back("");
        proposal.settings.push_back("# " + number(proposal.recordsWithoutTitle) + " of "
                                    + number(survey.records) + " records have no title (none of "
                                    + tags + "), and none is made up for them.");
        if (proposal.requireTitle) {
            proposal.settings.push_back("# Most records have one: these go to the bad records"
                                        " (--bad FILE), to be mended or left out.");
            proposal.settings.push_back("require 245");
        } else {
            proposal.settings.push_back("# So many records go without one that it is the"
                                        " database's way: they are written without a 245");
            proposal.settings.push_back("# (the summary counts them); this line would send"
                                        " them to the bad records instead:");
            // Written as a comment, so that the choice can be reversed by taking one character
            // away.
            proposal.settings.push_back("# require 245");
        }
    }
    // A country field is named whole, an imprint by its subfield a, as in "place 26^a".
    if (placeTag)
        proposal.settings.push_back(
            "place " + ref(placeTag, placeCode)
            + "     # 008/15-17, through \"code place CITY CODE\" lines you add");
    return proposal;
}
