/*
 * Turns the figures of a finished run into the text the window shows. The tables pair message
 * names with Spanish texts; addRunReportTexts registers them with the form, and the summaries
 * fetch them back by name through RunTexts, so the wording follows the interface language.
 * recordModeSummary and byteFilterSummary each collect lines and join them, and the second also
 * decides whether record mode should be offered. The last two functions read only the start of a
 * file: one looks for "#" as the field separator, the other for a MARC 21 leader.
 */
#include "shell/RunReport.h"

#include "platform/ByteFile.h"
#include "platform/Form.h"
#include "records/RecordReader.h"

#include <QDir>

namespace {

// The bad records the summary names with their reasons; the report and veldra-convert name
// them all.
constexpr std::size_t kBadRecordsNamed = 5;

// The texts of the summaries, carried by the language files as hidden labels of the main
// window; "%N" are the figures and paths.
const struct
{
    // The key of the message: addRunReportTexts registers the text under it and RunTexts asks for
    // it, so a summary has to spell it exactly the same.
    const char *name;
    // The Spanish wording, in UTF-8. The numbers of its places must agree with the order of the
    // arguments in the summary that fills it: in msgBadRecord %1 is the record's number, %2 its
    // offset and %3 the problem.
    const char *text;
} kTexts[] = {
    {"msgOutput", "Salida: %1 (%2 bytes)"},
    {"msgNoRecordConverted",
     "Ningún registro se pudo convertir: la salida anterior quedó como estaba."},
    {"msgNoRecordConvertedNoOutput",
     "Ningún registro se pudo convertir: no se escribió ninguna salida."},
    {"msgRecordRunDone", "Conversión por registros (MARC 21) terminada."},
    {"msgRecordCounts", "Registros leídos: %1; escritos: %2; erróneos: %3"},
    {"msgBadRecord", "Registro erróneo %1 (byte %2): %3"},
    {"msgBadByKind", "Registros erróneos por su problema: %1"},
    {"msgProblemLeader", "el encabezamiento no tiene lo que ISO 2709 pone en él"},
    {"msgProblemLength", "la longitud del registro no dice dónde termina"},
    {"msgProblemDirectory", "el directorio no da campos dentro del registro"},
    {"msgProblemSeparator", "un campo no termina con el separador de campo"},
    {"msgProblemLineBreak", "falta un salto de línea donde lo pone la disposición del archivo"},
    {"msgProblemTruncated", "el archivo termina dentro del registro"},
    {"msgProblemNotAnExport", "un archivo maestro CDS/ISIS donde se lee una exportación"},
    {"msgProblemMasterFileRecord", "un registro del archivo maestro no se puede leer"},
    {"msgProblemLines", "las líneas no forman un registro"},
    {"msgProblemMissingField", "tras la conversión falta un campo que el perfil exige"},
    {"msgProblemUnwritable", "el registro no se puede escribir en el formato de la salida"},
    {"msgMoreBadRecords", "… y %1 más"},
    {"msgBadRecordsIn", "Registros erróneos, tal como estaban, en: %1"},
    {"msgBadLinesIn",
     "Los que aún se leen (%1), en líneas mnemónicas para corregirlos y convertirlos de "
     "nuevo: %2"},
    {"msgLinesInput", "Entrada en líneas mnemónicas (=LDR): registros MARC 21, leídos sin perfil"},
    // The log of the window's runs.
    {"msgLogHeading", "Entrada: %1 · Perfil: %2 · Salida: %3"},
    {"msgLogByteFilter", "(filtro de bytes)"},
    {"msgLogNoProfile", "ninguno"},
    {"msgLogNotWritten", "Aviso: esta conversión no se pudo añadir al historial: %1"},
    {"msgInputEncoding", "Codificación de la entrada: %1"},
    {"msgNoProfile", "Perfil: ninguno (los campos conservan sus etiquetas ISIS)"},
    {"msgProfileCounts", "Perfil: %1; campos convertidos: %2; sin correspondencia: %3"},
    // "%1" the tags, each with its name in the database's field definitions where it has one.
    {"msgFieldsByTag", "Campos por etiqueta ISIS (convertidos/sin correspondencia): %1"},
    {"msgUnmappedDropped", "(omitidos)"},
    {"msgUnmappedKept", "(guardados como campos locales)"},
    // The counts the command line gives, each said when it is not 0.
    {"msgBytesSkipped", "Bytes saltados entre registros: %1"},
    {"msgReplaced", "Secuencias no válidas reemplazadas (por U+FFFD): %1"},
    {"msgSeparatorsReplaced", "Separadores dentro de los textos cambiados por blancos: %1"},
    {"msgIndicatorsNotInText", "Campos sin indicadores al principio del texto: %1"},
    {"msgControlFieldsMoved", "Campos de control movidos a campos locales 9XX: %1"},
    {"msgIndicatorsCompleted",
     "Campos con un solo indicador en el texto, puesto donde su etiqueta lo admite: %1"},
    {"msgIndicatorsUnplaced",
     "Campos con un solo indicador en el texto que su etiqueta no ubica (ambos en blanco): %1"},
    {"msgEmptySubfieldsLeftOut", "Subcampos vacíos omitidos: %1"},
    {"msgEmptyFieldsLeftOut", "Campos vacíos omitidos: %1"},
    {"msgRecordsWithoutTitle", "Registros escritos sin título (245): %1"},
    {"msgCharactersXmlForbids", "Caracteres que XML no admite, escritos como U+FFFD: %1"},
    {"msgLongTagsMoved", "Campos con etiquetas mayores que 999 movidos a campos locales 9XX: %1"},
    {"msgZeroLengthFields", "Campos de longitud cero omitidos: %1"},
    {"msgRecordsDeleted", "Registros borrados no convertidos: %1"},
    {"msgWarning", "Aviso: %1"},
    {"msgControlsReplaced",
     "Caracteres de control reemplazados: %1 (%2; un fin de línea es un blanco, o nada al final "
     "de un texto)"},
    {"msgNonTextReplaced",
     "Caracteres que no son texto (no caracteres, sustitutos sueltos) reemplazados por U+FFFD: %1"},
    {"msgReport", "Informe: %1"},
    {"msgByteRunDone", "Conversión byte a byte terminada."},
    {"msgByteCounts", "Bytes leídos: %1; escritos: %2; separadores de registro escritos: %3"},
    {"msgNoRecordSeparator",
     "No se escribió ningún separador de registro: un sistema MARC 21 no leerá la salida como "
     "registros."},
    {"msgMasterFile",
     "La entrada es el archivo maestro de una base CDS/ISIS (.mst), no una exportación ISO "
     "2709: la conversión byte a byte no la separa en registros; la conversión por registros "
     "(MARC 21) lee la base directamente."},
    {"msgHashSeparated",
     "La entrada parece separada por «#» (campos y registros terminan en «#»): la conversión byte "
     "a byte no la separa en registros MARC 21."},
    {"msgOfferRecordMode",
     "¿Convertir por registros (MARC 21)? Se marcará la casilla de la página «Registros»: elija "
     "allí el perfil y pulse Convertir."},
    {"msgRunCancelled", "Conversión cancelada: la salida anterior quedó como estaba."},
    {"msgRunCancelledNoOutput", "Conversión cancelada: no se escribió ninguna salida."},
    {"msgNoReadableRecord", "(La salida no tiene ningún registro legible.)"},
    {"msgExtensionAsk",
     "El nombre de la salida, %1, es el de un archivo %2, pero el formato elegido en la página "
     "«Registros» es %3. ¿Escribir %3 en ese archivo de todos modos?"},
    {"msgExtensionRefused",
     "No se convirtió: el nombre de la salida, %1, es el de un archivo %2, pero el formato "
     "elegido en la página «Registros» es %3. Cambie el formato o el nombre de la salida."},
    {"msgOutputIsInput",
     "No se convirtió: la salida, %1, es el mismo archivo que la entrada, y la conversión lo "
     "reemplazaría. Elija otro nombre para la salida."},
    {"msgOutputExists", "La salida, %1, ya existe. ¿Reemplazarla con esta conversión?"},
    {"msgReportOfAnotherOutput",
     "El informe %1 es el de otra salida, %2. ¿Reemplazarlo con el informe de esta conversión?"},
    {"msgReportExists",
     "El archivo %1 ya existe y no es el informe de esta salida. ¿Reemplazarlo con el informe de "
     "esta conversión?"},
    {"msgReplacedMarc",
     "El archivo reemplazado, %1, tenía registros MARC 21: ahora guarda la salida de la "
     "conversión byte a byte."},
};

// The sentences of the run's warnings, in WarningKind's order; "%N" are its values.
const struct
{
    // The entry is found by position, with the warning's kind as the index; this name then fetches
    // the sentence in the window's language.
    const char *name;
    // The places are filled by warningSentence and not by QString::arg, unlike those of kTexts.
    const char *text;
} kWarningTexts[] = {
    {"msgWarnInputNamedTwice",
     "La entrada «%1» se nombra dos veces: sus registros se leen dos veces"},
    {"msgWarnInputSameFile",
     "La entrada «%1» nombra el mismo archivo que «%2»: sus registros se leen dos veces"},
    {"msgWarnOutputAlsoInput",
     "La salida «%1» es también una entrada: los registros que tenía se leen con los demás y se "
     "escriben otra vez"},
    {"msgWarnAlreadyMarc",
     "%1 de %2 registros no tienen campo 245 tras la conversión con el perfil %3, y %4 tienen un "
     "campo 245 propio: los registros ya tienen etiquetas MARC 21: use el perfil marc o none"},
    {"msgWarnLooksMarc8One",
     "%1 registro parece MARC-8 (su encabezamiento/09 no es «a» y sus textos tienen secuencias de "
     "escape de MARC-8); la conversión por registros no decodifica MARC-8 y lo leyó como %2, así "
     "que sus secuencias de escape y sus letras fuera de ASCII salen mal: convierta antes el "
     "archivo a UTF-8 con un programa que lea MARC-8"},
    {"msgWarnLooksMarc8",
     "%1 registros parecen MARC-8 (su encabezamiento/09 no es «a» y sus textos tienen secuencias "
     "de escape de MARC-8); la conversión por registros no decodifica MARC-8 y los leyó como %2, "
     "así que sus secuencias de escape y sus letras fuera de ASCII salen mal: convierta antes el "
     "archivo a UTF-8 con un programa que lea MARC-8"},
    {"msgWarnWithoutTitle",
     "%1 de los %2 registros escritos no tienen título (245), y en un catálogo se busca por "
     "título: si el perfil no convierte el título de la base, elija otro o añada una regla para "
     "él"},
    {"msgWarnLineNotValid",
     "la línea %1 no es %2 válido; lo que no lo era se escribió como U+FFFD (contado entre los "
     "caracteres reemplazados): si las líneas están en otra codificación, elíjala en la página "
     "«Registros»"},
    {"msgWarnLinesNotValid",
     "la línea %1 y %2 líneas más no son %3 válido; lo que no lo era se escribió como U+FFFD "
     "(contado entre los caracteres reemplazados): si las líneas están en otra codificación, "
     "elíjala en la página «Registros»"},
    {"msgWarnC1DecodedOne",
     "%1 carácter decodificado como control C1: el texto probablemente no es %2"},
    {"msgWarnC1Decoded",
     "%1 caracteres decodificados como controles C1: el texto probablemente no es %2"},
    {"msgWarnC1DecodedOneBetter",
     "%1 carácter decodificado como control C1: el texto probablemente no es %2; %3 lo lee sin "
     "ninguno"},
    {"msgWarnC1DecodedBetter",
     "%1 caracteres decodificados como controles C1: el texto probablemente no es %2; %3 lo lee "
     "sin ninguno"},
    {"msgWarnLoneSurrogate",
     "la línea %1 tiene un sustituto ({U+D800} a {U+DFFF}) sin su par, escrito como U+FFFD (%2 en "
     "total)"},
    {"msgWarnLoneSurrogates",
     "la línea %1 tiene sustitutos ({U+D800} a {U+DFFF}) sin su par, escritos como U+FFFD (%2 en "
     "total)"},
    {"msgWarnMasterFileWalked",
     "%1 se recorrió desde el principio, sin su archivo de referencias cruzadas: de cada MFN se "
     "tomó como actual la última copia del archivo, y los registros borrados físicamente no se "
     "distinguen de los vivos"},
    {"msgWarnMasterFileNote", "%1: %2"},
    {"msgWarnFieldTableNote", "%1, %2"},
    {"msgWarnFieldNamesUnknown", "los nombres de los campos no se conocen: %1"},
};
// A warning's kind is used as an index without a range check, so a kind added without its row must
// fail here. Only the counts are compared: putting a new row at the right position is left to
// whoever adds it.
static_assert(sizeof kWarningTexts / sizeof kWarningTexts[0] == std::size_t(kWarningKinds),
              "every kind of warning has its text");

// Plain digits whatever the locale: 1234567 gives "1234567", without a thousands separator.
QString number(std::uint64_t n)
{
    return QString::number(qulonglong(n));
}

// Goes from the bytes the file system uses back to text for display. The result is for reading
// only; files are opened with the original bytes.
QString path(const std::string &p)
{
    return QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(p)));
}

// Both values go into one arg call, which fills the places in a single pass. With two chained
// calls, a path that contains "%2" would have the size written into it. The size must not be
// negative, since the cast would turn it into a huge number.
QString outputLine(const RunTexts &text, const QString &outputPath, qint64 size)
{
    return text("msgOutput").arg(outputPath, number(std::uint64_t(size)));
}

// The message that names each kind of problem, in ProblemKind's order.
const char *const kProblemTexts[] = {
    "msgProblemLeader",       "msgProblemLength",           "msgProblemDirectory",
    "msgProblemSeparator",    "msgProblemLineBreak",        "msgProblemTruncated",
    "msgProblemNotAnExport",  "msgProblemMasterFileRecord", "msgProblemLines",
    "msgProblemMissingField", "msgProblemUnwritable",
};
// The entries are indexed by the kind's value, which counts from 0, hence the + 1. Two entries in
// the wrong order would still compile and give a record the reason of another kind.
static_assert(sizeof kProblemTexts / sizeof kProblemTexts[0] == std::size_t(kLastProblemKind) + 1,
              "every kind of problem has its message");

// "el archivo termina dentro del registro: 2; ...", in the window's language.
QString badByKindLine(const RunTexts &text, const RecordModeReport &report)
{
    // With no kinds the line would be a heading with nothing after it, so recordModeSummary calls
    // this only when badByReason has entries.
    QStringList kinds;
    for (const auto &[kind, count] : report.badByReason)
        kinds << text(kProblemTexts[std::size_t(kind)]) + QStringLiteral(": ") + number(count);
    return text("msgBadByKind").arg(kinds.join(QStringLiteral("; ")));
}

} // namespace

// Has to run before a summary is made, since RunTexts asks the form for these names. The names are
// ASCII and can go through Latin-1; the texts hold accented letters and must be read as UTF-8.
void addRunReportTexts(TForm *form)
{
    for (const auto &t : kTexts)
        form->addMessageText(QString::fromLatin1(t.name), QString::fromUtf8(t.text));
    for (const auto &t : kWarningTexts)
        form->addMessageText(QString::fromLatin1(t.name), QString::fromUtf8(t.text));
}

// Asks the form at each call and keeps no text here, so the form must outlive this object.
QString RunTexts::operator()(const char *name) const
{
    return m_form.messageText(QString::fromLatin1(name));
}

// Collects the lines in a fixed order: outcome, output, counts, bad records, encoding, profile,
// the counts that are not 0, warnings and the report's path. Parts with nothing to say add no
// line.
QString recordModeSummary(const RunTexts &text, const RecordModeReport &report,
                          const RecordModeOptions &options, qint64 outputSize)
{
    QStringList lines;
    // A run that converted nothing leaves the output as it found it, or absent.
    if (report.recordsWritten == 0)
        lines << text(FileExists(options.output) ? "msgNoRecordConverted"
                                                 : "msgNoRecordConvertedNoOutput");
    else
        lines << text("msgRecordRunDone");
    // outputSize is used here alone, so its value does not matter for a run that wrote no record.
    if (report.recordsWritten > 0)
        lines << outputLine(text, path(options.output), outputSize);
    lines << text("msgRecordCounts")
                 .arg(number(report.recordsRead), number(report.recordsWritten),
                      number(report.badRecords()));
    // The totals by kind come before the single records, because only a few of those are named.
    if (!report.badByReason.empty())
        lines << badByKindLine(text, report);
    // The smaller of the two bounds keeps the loop inside report.bad when it holds fewer than five
    // entries.
    const std::size_t named = std::min(report.bad.size(), kBadRecordsNamed);
    for (std::size_t i = 0; i < named; ++i) {
        // The number and the offset let the user find the record in the input. The kind is
        // translated through the form, while bad.reason is shown as the conversion gave it.
        const RecordModeReport::Bad &bad = report.bad[i];
        // The kind in the interface language, then what was found in this record.
        lines << text("msgBadRecord")
                     .arg(number(bad.number), number(bad.offset),
                          text(kProblemTexts[std::size_t(bad.kind)]) + QStringLiteral(": ")
                              + QString::fromStdString(bad.reason));
    }
    // Counts from the records really named, so the figures add up: with 12 bad records and 5
    // named, the line says "… y 7 más". The comparison also keeps the unsigned subtraction from
    // going below zero.
    if (report.badRecords() > named)
        lines << text("msgMoreBadRecords").arg(number(report.badRecords() - named));
    // The path alone proves nothing, as it is set before the run; the line needs a bad record too.
    if (report.badRecords() > 0 && !options.badPath.empty())
        lines << text("msgBadRecordsIn").arg(path(options.badPath));
    // Gives badAsLines and not the number of bad records, as the text speaks of those that can
    // still be read.
    if (report.badRecords() > 0 && !options.badLinesPath.empty())
        lines << text("msgBadLinesIn").arg(number(report.badAsLines), path(options.badLinesPath));
    lines << text("msgInputEncoding").arg(QString::fromStdString(report.encoding));
    // Mnemonic lines are read without a profile, so this case comes first and skips the profile's
    // name, its totals and the list of tags, whatever report.profile holds.
    if (options.from == RecordFormat::Mrk) {
        lines << text("msgLinesInput");
    } else if (report.profile.empty()) {
        lines << text("msgNoProfile");
    } else {
        // The report keeps its counts by tag; the totals for the profile's line are added up here.
        std::uint64_t mapped = 0;
        std::uint64_t unmapped = 0;
        for (const auto &[tag, counts] : report.fieldsByTag) {
            mapped += counts.mapped;
            unmapped += counts.unmapped;
        }
        // The remark on what became of the unmapped fields stays empty when there are none, since
        // neither "omitidos" nor "guardados" would then tell of anything.
        const QString unmappedGone = unmapped == 0 ? QString()
            : report.unmappedDropped               ? text("msgUnmappedDropped")
                                                   : text("msgUnmappedKept");
        // The remark is added after arg has filled the message, with its own blank: 40 converted
        // and 3 dropped end in "campos convertidos: 40; sin correspondencia: 3 (omitidos)".
        lines << text("msgProfileCounts")
                     .arg(QString::fromStdString(report.profile), number(mapped), number(unmapped))
                + (unmappedGone.isEmpty() ? QString() : QLatin1Char(' ') + unmappedGone);
        // A second pass over the same counts, now one piece for each tag. Tag 24 named "Título"
        // with 10 converted and 2 unmapped gives "24 (Título) 10/2"; without a name it gives "24
        // 10/2".
        QStringList tags;
        for (const auto &[tag, counts] : report.fieldsByTag) {
            // Not every tag has a name, so the lookup may end without one; find leaves fieldNames
            // as it is, where operator[] would add an entry.
            const auto name = report.fieldNames.find(tag);
            // Each pattern is filled before the pieces are joined, so a "%1" inside a field's name
            // is not taken for a place to fill.
            tags << QString::fromStdString(tag)
                    + (name == report.fieldNames.end()
                           ? QString()
                           : QStringLiteral(" (%1)").arg(QString::fromStdString(name->second)))
                    + QStringLiteral(" %1/%2").arg(number(counts.mapped), number(counts.unmapped));
        }
        // A run that met no fields has no tags, and the heading would stand alone.
        if (!tags.isEmpty())
            lines << text("msgFieldsByTag").arg(tags.join(QStringLiteral(", ")));
    }
    // The counts of the command line's summary, in its order.
    const std::pair<const char *, std::uint64_t> counts[] = {
        {"msgBytesSkipped", report.bytesSkipped},
        {"msgReplaced", report.decoded.replaced},
        {"msgSeparatorsReplaced", report.decoded.separatorsReplaced},
        {"msgIndicatorsNotInText", report.decoded.indicatorsNotInText},
        {"msgControlFieldsMoved", report.decoded.controlFieldsMoved},
        {"msgIndicatorsCompleted", report.decoded.indicatorsCompleted},
        {"msgIndicatorsUnplaced", report.decoded.indicatorsUnplaced},
        {"msgEmptySubfieldsLeftOut", report.emptySubfieldsLeftOut()},
        {"msgEmptyFieldsLeftOut", report.emptyFieldsLeftOut()},
        {"msgRecordsWithoutTitle", report.decoded.recordsWithoutTitle},
        {"msgCharactersXmlForbids", report.charactersXmlForbids},
        {"msgLongTagsMoved", report.decoded.longTagsMoved},
        {"msgZeroLengthFields", report.zeroLengthFields},
        {"msgRecordsDeleted", report.recordsDeleted},
        {"msgNonTextReplaced", report.nonTextReplaced()},
    };
    // The row's name is the message's key, so a new count needs a row here and its text in kTexts.
    // Zero counts are left out to keep the summary short.
    for (const auto &[name, count] : counts)
        if (count > 0)
            lines << text(name).arg(number(count));
    // Kept out of the table above because its message takes a second value, the text that tells
    // the controls apart.
    if (const std::uint64_t controls = report.texts.allControls(); controls > 0)
        lines << text("msgControlsReplaced")
                     .arg(number(controls), QString::fromStdString(report.texts.controlsText()));
    // The report's warnings in the window's language, the input first when it names one.
    for (const RunWarning &warning : report.runWarnings()) {
        // The sentence is fetched in the window's language first and gets its values afterwards,
        // so a translation may place them in another order. It passes through UTF-8 and back
        // because warningSentence works on std::string.
        const QString sentence = QString::fromStdString(warningSentence(
            text(kWarningTexts[std::size_t(warning.kind)].name).toStdString(), warning.values));
        // A warning about one input reads "Aviso: path: sentence"; one without an input has the
        // sentence alone.
        lines << text("msgWarning")
                     .arg(warning.input.empty()
                              ? sentence
                              : path(warning.input) + QStringLiteral(": ") + sentence);
    }
    if (!options.reportPath.empty())
        lines << text("msgReport").arg(path(options.reportPath));
    // The line breaks stand between the lines only, so the text does not end in one.
    return lines.join(QLatin1Char('\n'));
}

// The first three lines are always there. Each remark after them starts with an empty line, and
// the flags are independent, so several remarks can appear together.
FilterSummary byteFilterSummary(const RunTexts &text, const ConversionReport &report,
                                const QString &outputPath, qint64 outputSize,
                                bool inputHashSeparated, bool replacedMarc, bool inputMasterFile)
{
    FilterSummary summary;
    QStringList lines;
    lines << text("msgByteRunDone");
    lines << outputLine(text, outputPath, outputSize);
    lines << text("msgByteCounts")
                 .arg(number(report.bytesRead), number(report.bytesWritten),
                      number(report.records));
    // This remark alone does not set offerRecordMode: it tells of the file that was replaced, not
    // of an input the byte filter cannot separate.
    if (replacedMarc)
        lines << QString() << text("msgReplacedMarc").arg(QDir::toNativeSeparators(outputPath));
    // An empty input also ends with no separators written, but there was nothing to separate; the
    // test of bytesRead keeps it from raising the remark.
    if (report.records == 0 && report.bytesRead > 0) {
        lines << QString() << text("msgNoRecordSeparator");
        summary.offerRecordMode = true;
    }
    // Can hold along with the remark above, as a master file may well give no record separators.
    // Setting the flag again changes nothing.
    if (inputMasterFile) {
        lines << QString() << text("msgMasterFile");
        summary.offerRecordMode = true;
    }
    if (inputHashSeparated) {
        lines << QString() << text("msgHashSeparated");
        summary.offerRecordMode = true;
    }
    // The question comes last and once, however many of the remarks above set the flag. The caller
    // gets the same flag, so text and offer agree.
    if (summary.offerRecordMode)
        lines << QString() << text("msgOfferRecordMode");
    summary.text = lines.join(QLatin1Char('\n'));
    return summary;
}

// Lets RecordReader find the first record and reports the separator it found there, so the
// separator is not guessed from loose "#" characters in the data. The reader gets its bytes
// through a callback that stops after 1 MiB.
bool looksHashSeparated(const std::string &inputPath)
{
    // The first records tell; the rest of a large export is not read.
    constexpr std::uint64_t kLooked = 1 << 20;
    InputByteFile file(inputPath);
    std::uint64_t looked = 0;
    RecordReader reader([&](std::uint8_t *buffer, std::size_t capacity) -> std::size_t {
        // Returning 0 tells the reader that the input has ended, even if the file goes on.
        if (looked >= kLooked)
            return 0;
        // Asks for no more than the buffer holds and the limit leaves. With 1,000,000 bytes looked
        // at, 48,576 remain of 1,048,576, so a capacity of 65,536 is cut to 48,576.
        const std::size_t n =
            file.read(buffer, std::size_t(std::min<std::uint64_t>(capacity, kLooked - looked)));
        // Counts what was read and not what was asked for, since a read may return less.
        looked += n;
        return n;
    });
    IsoRecord record;
    // Bad records are ignored, as only the separator matters here. The order of the test matters:
    // record.fieldSeparator is looked at only once next has delivered a record.
    return reader.next(record, [](const BadRecord &) {}) && record.fieldSeparator == '#';
}

// Tests the fixed places of a leader without reading a whole record. Inside this function the
// parameter hides the helper path() above. Every failure on the way, from a missing file to a
// short one, gives false.
bool holdsMarc21Records(const std::string &path)
{
    if (!FileExists(path))
        return false;
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A leader that passes is "00714cam a2200205 a 4500": length 00714, status c, type a, 22 at
    // positions 10 and 11, base address 00205, then 4500. Positions 7 to 9 and 17 to 19 are not
    // tested.
    const QByteArray leader = file.read(24);
    // The tests below index up to position 23, so a shorter file has to leave here.
    if (leader.size() < 24)
        return false;
    // Compares with ASCII digits directly, so blanks or signs in a length fail, where a number
    // parser might let them pass.
    auto digits = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            if (leader[i] < '0' || leader[i] > '9')
                return false;
        return true;
    };
    // Lengths in digits, a record status and type MARC 21 defines, two indicators and
    // subfield codes of two characters, and the entry map "4500".
    return digits(0, 5) && QByteArrayView("acdnp").contains(leader[5])
        && QByteArrayView("acdefgijkmopqrtuvwxyz").contains(leader[6]) && leader[10] == '2'
        && leader[11] == '2' && digits(12, 5) && leader.mid(20, 4) == "4500";
}
