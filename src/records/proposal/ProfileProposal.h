#pragma once

// A profile proposed for a database from its survey: the field definitions' names (in
// English, Spanish, Portuguese and French), subfield codes and repeatability, and the shapes
// of the data, weighed together for each ISIS tag. Every rule says where the field goes, how
// sure the proposal is of it and why, so that a cataloguer can review it before use.

#include "records/proposal/FieldSurvey.h"

#include <cstdint>
#include <string>
#include <vector>

struct ProposedRule
{
    // How the proposal knows where the field goes.
    enum class Sureness {
        DefinitionsAndData, // its name in the field definitions and its data agree
        DataOnly, // its data alone (no name, or a name that says nothing)
        Guessed, // little to go by: a name or data that fits loosely
    };
    enum class Placement {
        Placed, // a MARC 21 field
        Local, // kept as a local field 9XX: nothing says where it goes
        Dropped, // left out: personal data
    };

    int isisTag = 0;
    std::string line; // the profile's line, without its comment; "# ..." for a local field
    std::string marcTag; // "245", "100/700"; empty when local or dropped
    std::string indicators; // "ind1=main ind2=nonfiling"; empty: blanks
    std::string subfields; // the other options: "^a=a ^b=b ^c=c", "keywords", "subtitle"
    Sureness sureness = Sureness::Guessed;
    Placement placement = Placement::Local;
    std::string evidence; // the comment: the name, records, repeats, lengths, shapes
};

// "from the field definitions and the data", "from the data only", "guessed".
const char *surenessText(ProposedRule::Sureness sureness);

struct ProfileProposal
{
    std::vector<std::string> settings; // "name ...", "leader 05 nam", "date 26^c", ...
    std::vector<ProposedRule> rules; // in ISIS tag order
    bool marcTagged = false; // the tags already are MARC 21 tags: the marc profile's rules
    bool bibliographic = true; // false: no field reads as a title, every field left local
    // Records without any of the fields proposed for 245: `require 245` sends them to the
    // bad records (the proposal says so); 0 when every record has one.
    std::uint64_t recordsWithoutTitle = 0;
    // `require 245` proposed: fewer than half the records lack a title (else they are
    // written without one, and the line is left as a comment).
    bool requireTitle = false;
    std::uint64_t records = 0; // surveyed

    std::size_t placed() const;
    std::size_t local() const;
    std::size_t dropped() const;

    // A complete profile in the documented format, every rule commented with its evidence.
    std::string text() const;
    // "12 fields placed, 3 left local, 2 dropped (personal data)".
    std::string summary() const;
};

ProfileProposal proposeProfile(const InputSurvey &survey);
