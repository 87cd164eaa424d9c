#pragma once

// What the inputs of a database hold, per ISIS tag and per subfield: how many records have a
// field, how often it repeats, how long its texts are, a sample of it and the shapes of its
// texts (years, ISBNs, names, ...). The records are read as record mode reads them (exports
// of every layout, master files through their cross-reference file) and decoded the same
// way; the field definition table gives the names, subfield codes and repeatability.

#include "records/FieldDefinitions.h"
#include "records/IsisDecoder.h"
#include "records/MarcRecord.h"
#include "records/RecordReader.h"
#include "records/TextEncoding.h"
#include "records/proposal/ValueShapes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct SubfieldSurvey
{
    char code = 'a'; // as decoded: text before the first delimiter is "a"
    std::uint64_t records = 0; // that have it
    std::uint64_t occurrences = 0;
    std::size_t minLength = 0; // in characters
    std::size_t maxLength = 0;
    std::string sample; // the first text met, UTF-8
    ShapeCounts shapes;
    std::uint64_t mostInField = 0; // occurrences in one field, at most
};

struct TagSurvey
{
    int tag = 0;
    std::string name; // from the field definitions; empty: not defined there
    std::uint64_t records = 0; // that have it
    std::uint64_t occurrences = 0;
    std::uint64_t mostRepeats = 0; // occurrences in one record, at most
    std::size_t minLength = 0; // of a whole field's text, in characters
    std::size_t maxLength = 0;
    std::string sample; // the first field met, decoded, its subfields as "^b..."
    std::vector<SubfieldSurvey> subfields; // in the order of their codes
    ShapeCounts shapes; // of the field's first subfield (its whole text when it has one)
    // Fields whose text begins with two indicators before a subfield ("10^aTitle"): a
    // database whose tags are MARC 21 tags already.
    std::uint64_t indicatorsInText = 0;
    std::uint64_t repeatedRecords = 0; // records with more than one occurrence
    bool control = false; // tags 1 to 9 as decoded: one text, no subfields
    // Different texts of the field's first subfield, counted up to kDistinctCounted (then
    // "at least"): a record number has as many as records, a journal's title few.
    std::uint64_t distinctValues = 0;
    static constexpr std::uint64_t kDistinctCounted = 1024;

    const SubfieldSurvey *subfield(char code) const;
};

struct InputSurvey
{
    std::uint64_t records = 0; // records read and surveyed (bad ones not among them)
    std::vector<TagSurvey> tags; // in tag order
    FieldDefinitions definitions; // empty when there was no table
    std::string definitionsPath; // the table read; empty: none
    std::uint64_t badRecords = 0;
    std::vector<std::string> inputs; // as given
    std::string encoding; // the encodings the inputs were read in, "CP850, UTF-8"
    // What reading found beyond the counts (a table not understood, a master file's
    // warnings), one sentence each.
    std::vector<std::string> notes;
    // The tags records have together: each set of tags (in order, each once) with the
    // records that have exactly it, up to kTagSetsKept sets; the records of other sets
    // are only counted.
    std::vector<std::pair<std::vector<int>, std::uint64_t>> tagSets;
    std::uint64_t recordsOfOtherTagSets = 0;
    static constexpr std::size_t kTagSetsKept = 20000;

    const TagSurvey *tag(int isisTag) const;
    // Records that have none of the tags, of those whose tag set was kept.
    std::uint64_t recordsWithNone(const std::vector<int> &tags) const;
};

// The different texts of each tag's first subfield, as hashes of their UTF-8 bytes, at most
// TagSurvey::kDistinctCounted per tag. Sets of any runs of records put together give the
// count one set of them all gives (once a tag's set is full, "at least" that many), so the
// threads of a survey each keep one and they are put together at the end.
class DistinctTexts
{
public:
    void add(int tag, std::string_view text);
    void add(const DistinctTexts &other);
    std::uint64_t count(int tag) const;
    bool full(int tag) const; // no more are counted
    void clear();

private:
    // Open addressing over a power of two of hashes, at most half full; 0 is held apart.
    struct Set
    {
        std::vector<std::uint64_t> table;
        std::uint64_t size = 0;
        bool zero = false;
        bool insert(std::uint64_t hash); // false: full
    };
    Set &set(int tag);
    std::vector<std::int32_t> m_slot; // tag → index in m_sets + 1, grown as tags come
    std::vector<std::pair<int, Set>> m_sets;
};

// Adds up records as they come. Mergeable: surveys of consecutive runs of records added
// in order give what one survey of them all gives.
class FieldSurveyor
{
public:
    FieldSurveyor();
    // A record as decodeIsisRecord makes it from an ISIS record: its ISIS tags, subfields
    // apart, indicators not taken from the text.
    void add(const MarcRecord &isisRecord);
    // The same from the record as read, decoded as decodeIsisRecord decodes it with options:
    // what is only counted and measured is taken from its bytes where the encoding allows,
    // each field decoded only for the shapes, samples and different texts it is looked at
    // for.
    void add(const IsoRecord &record, const MarcOptions &options);
    // Adds what other surveyed, records that came after this one's.
    void add(const FieldSurveyor &later);
    InputSurvey survey() const;
    std::uint64_t records() const { return m_records; }
    // Forgets every record, keeping its storage.
    void clear();
    // The records of the input before the next one added (0: it is the first). The shapes
    // of texts are looked at in every record of the first kShapesOfEveryRecord and in one
    // record of kShapesSampled after them, by this count, so that a large input is surveyed
    // at the speed it is read and its shares stay what all its records would give; a
    // ShapeCounts' values say how many texts were looked at.
    void startAt(std::uint64_t recordsBefore) { m_before = recordsBefore; }
    // Counts the different texts into distinct, which outlives this surveyor and is kept by
    // one thread (nothing: into its own). What this surveyor merges and says then holds no
    // count of them; survey() of the surveyor that ends up with all the records, given the
    // sets kept apart, does.
    void countDistinctIn(DistinctTexts *distinct) { m_sharedDistinct = distinct; }
    void addDistinctOf(const DistinctTexts &distinct) { m_distinct.add(distinct); }
    static constexpr std::uint64_t kShapesOfEveryRecord = 100000;
    static constexpr std::uint64_t kShapesSampled = 16;

private:
    struct SubfieldState
    {
        SubfieldSurvey survey;
        std::uint64_t lastRecord = 0;
        std::uint64_t lastField = 0;
        std::uint64_t inField = 0;
    };
    struct TagState
    {
        TagSurvey survey;
        std::vector<SubfieldState> subfields;
        std::array<std::int16_t, 128> slot {}; // code → index in subfields + 1
        std::uint64_t lastRecord = 0;
        std::uint64_t inRecord = 0;
    };
    struct Part // a subfield found in the bytes of a field
    {
        char code;
        std::size_t start; // in the field's bytes
        std::size_t size; // bytes
        std::size_t characters; // of its decoded text
    };
    TagState &state(int tag);
    bool beginRecord(); // answers whether its shapes are looked at
    void endRecord();
    TagState &occurrence(int tag); // counts a field of the record begun
    SubfieldState &subfieldState(TagState &state, char code);
    void addField(TagState &state, int tag, const MarcField &field, bool shapes);
    // Texts of single-byte code pages decoded into UTF-8 have one character for each byte,
    // and their delimiters are where the bytes have them.
    static bool measuredInBytes(const MarcOptions &options);
    void decodeField(const IsoRecord &record, const IsoField &in, const MarcOptions &options);
    void splitInBytes(std::string_view text, int delimiter);
    // False, nothing counted: the field must be decoded whole.
    bool addFieldInBytes(TagState &state, int tag, const IsoRecord &record, const IsoField &in,
                         const MarcOptions &options);
    // Bytes of one subfield, or of a control field without subfields, decoded.
    static std::string_view decodedPart(std::string_view bytes, const MarcOptions &options);
    bool distinctFull(int tag) const;
    void addDistinct(int tag, std::string_view text);
    void addTagSet(const std::string &key, std::uint64_t records);

    std::uint64_t m_records = 0;
    std::uint64_t m_before = 0; // records of the input before the first added
    std::uint64_t m_fields = 0; // data fields surveyed: which one a subfield is in
    std::vector<TagState> m_tags;
    // Tag (0 to 65535) → index in m_tags + 1; as long as the highest tag met needs, so that
    // a surveyor of one batch is cheap to make and to hold.
    std::vector<std::int32_t> m_slot;
    DistinctTexts m_distinct;
    DistinctTexts *m_sharedDistinct = nullptr;
    MarcField m_split; // scratch: a control field's text with subfields, split
    MarcField m_field; // scratch: a field decoded
    std::vector<Part> m_parts; // scratch
    // A record's tags as two bytes each, in order: the key of its tag set.
    std::unordered_map<std::string, std::uint64_t> m_tagSets;
    std::uint64_t m_otherTagSets = 0;
    std::vector<int> m_recordTags; // scratch
    std::string m_key; // scratch
};

struct SurveyOptions
{
    std::optional<TextEncoding> encoding; // nothing: found from the data, as record mode does
    std::uint8_t subfieldDelimiter = '^';
    std::string fieldDefinitions; // --fdt; empty: NAME.fdt beside the input, if any
    bool includeDeleted = false; // master files: logically deleted records too
    bool walk = false; // master files read from the front
    std::function<void(int percent)> progress; // from the surveying thread
    const std::atomic<bool> *cancel = nullptr; // turned true: RecordModeCancelled is thrown
    unsigned threads = 0; // that survey records; 0: as record mode chooses
};

// Surveys the inputs in order. Throws EInOutError when an input cannot be read,
// RecordModeCancelled when cancelled.
InputSurvey surveyInputs(const std::vector<std::string> &paths, const SurveyOptions &options);
