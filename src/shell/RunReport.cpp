#include "shell/RunReport.h"

#include "platform/ByteFile.h"
#include "platform/Form.h"
#include "records/RecordReader.h"
#include "shell/VeldraMain.h"

#include <QDir>

namespace {

// The bad records the summary names with their reasons; the report and veldra-convert name
// them all.
constexpr std::size_t kBadRecordsNamed = 5;

// The texts of the summaries, carried by the language files as hidden labels of the main
// window; "%N" are the figures and paths.
const struct
{
    const char *name;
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
    {"msgMoreBadRecords", "… y %1 más"},
    {"msgBadRecordsIn", "Registros erróneos, tal como estaban, en: %1"},
    {"msgInputEncoding", "Codificación de la entrada: %1"},
    {"msgNoProfile", "Perfil: ninguno (los campos conservan sus etiquetas ISIS)"},
    {"msgProfileCounts", "Perfil: %1; campos convertidos: %2; sin correspondencia: %3"},
    {"msgUnmappedDropped", "(omitidos)"},
    {"msgUnmappedKept", "(guardados como campos locales)"},
    {"msgControlFieldsMoved", "Campos de control movidos a campos locales 9XX: %1"},
    {"msgReplaced", "Secuencias no válidas reemplazadas (por U+FFFD): %1"},
    {"msgLooksMarc8",
     "Registros que parecen estar en MARC-8 (con secuencias de escape): %1. La conversión por "
     "registros no decodifica MARC-8: conviértalos antes a UTF-8 con un programa que lea MARC-8."},
    {"msgC1Controls",
     "Caracteres decodificados como controles C1: %1. El texto probablemente no está en %2."},
    {"msgC1ReadsWithout", "%1 lo lee sin ninguno."},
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
};

QString number(std::uint64_t n)
{
    return QString::number(qulonglong(n));
}

QString path(const std::string &p)
{
    return QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(p)));
}

QString text(const char *name)
{
    return fmVELDRA->messageText(QString::fromLatin1(name));
}

QString outputLine(const QString &outputPath, qint64 size)
{
    return text("msgOutput").arg(outputPath, number(std::uint64_t(size)));
}

} // namespace

void addRunReportTexts(TForm *form)
{
    for (const auto &t : kTexts)
        form->addMessageText(QString::fromLatin1(t.name), QString::fromUtf8(t.text));
}

QString runReportText(const char *name)
{
    return text(name);
}

QString recordModeSummary(const RecordModeReport &report, const RecordModeOptions &options,
                          qint64 outputSize)
{
    QStringList lines;
    // A run that converted nothing leaves the output as it found it, or absent.
    if (report.recordsWritten == 0)
        lines << text(FileExists(options.output) ? "msgNoRecordConverted"
                                                 : "msgNoRecordConvertedNoOutput");
    else
        lines << text("msgRecordRunDone");
    if (report.recordsWritten > 0)
        lines << outputLine(path(options.output), outputSize);
    lines << text("msgRecordCounts")
                 .arg(number(report.recordsRead), number(report.recordsWritten),
                      number(report.badRecords()));
    const std::size_t named = std::min(report.bad.size(), kBadRecordsNamed);
    for (std::size_t i = 0; i < named; ++i) {
        const RecordModeReport::Bad &bad = report.bad[i];
        lines << text("msgBadRecord")
                     .arg(number(bad.number), number(bad.offset),
                          QString::fromStdString(bad.reason));
    }
    if (report.badRecords() > named)
        lines << text("msgMoreBadRecords").arg(number(report.badRecords() - named));
    if (report.badRecords() > 0 && !options.badPath.empty())
        lines << text("msgBadRecordsIn").arg(path(options.badPath));
    lines << text("msgInputEncoding").arg(QString::fromStdString(report.encoding));
    if (report.profile.empty()) {
        lines << text("msgNoProfile");
    } else {
        std::uint64_t mapped = 0;
        std::uint64_t unmapped = 0;
        for (const auto &[tag, counts] : report.fieldsByTag) {
            mapped += counts.mapped;
            unmapped += counts.unmapped;
        }
        const QString unmappedGone = unmapped == 0 ? QString()
            : options.dropUnmapped                 ? text("msgUnmappedDropped")
                                                   : text("msgUnmappedKept");
        lines << text("msgProfileCounts")
                     .arg(QString::fromStdString(report.profile), number(mapped), number(unmapped))
                + (unmappedGone.isEmpty() ? QString() : QLatin1Char(' ') + unmappedGone);
    }
    lines << text("msgControlFieldsMoved").arg(number(report.decoded.controlFieldsMoved));
    if (report.decoded.replaced > 0)
        lines << text("msgReplaced").arg(number(report.decoded.replaced));
    if (report.looksMarc8 > 0)
        lines << text("msgLooksMarc8").arg(number(report.looksMarc8));
    // Over all inputs: the code page is the one the run read them in, when they share it.
    if (const std::uint64_t c1 = report.c1Decoded(); c1 > 0) {
        QString line =
            text("msgC1Controls").arg(number(c1), QString::fromStdString(report.encoding));
        if (const auto better = report.readsWithoutC1())
            line += QLatin1Char(' ')
                + text("msgC1ReadsWithout").arg(QString::fromStdString(textEncodingName(*better)));
        lines << line;
    }
    if (const std::uint64_t controls = report.texts.allControls(); controls > 0)
        lines << text("msgControlsReplaced")
                     .arg(number(controls), QString::fromStdString(report.texts.controlsText()));
    if (const std::uint64_t nonText = report.nonTextReplaced(); nonText > 0)
        lines << text("msgNonTextReplaced").arg(number(nonText));
    if (!options.reportPath.empty())
        lines << text("msgReport").arg(path(options.reportPath));
    return lines.join(QLatin1Char('\n'));
}

FilterSummary byteFilterSummary(const ConversionReport &report, const QString &outputPath,
                                qint64 outputSize, bool inputHashSeparated)
{
    FilterSummary summary;
    QStringList lines;
    lines << text("msgByteRunDone");
    lines << outputLine(outputPath, outputSize);
    lines << text("msgByteCounts")
                 .arg(number(report.bytesRead), number(report.bytesWritten),
                      number(report.records));
    if (report.records == 0 && report.bytesRead > 0) {
        lines << QString() << text("msgNoRecordSeparator");
        summary.offerRecordMode = true;
    }
    if (inputHashSeparated) {
        lines << QString() << text("msgHashSeparated");
        summary.offerRecordMode = true;
    }
    if (summary.offerRecordMode)
        lines << QString() << text("msgOfferRecordMode");
    summary.text = lines.join(QLatin1Char('\n'));
    return summary;
}

bool looksHashSeparated(const std::string &inputPath)
{
    // The first records tell; the rest of a large export is not read.
    constexpr std::uint64_t kLooked = 1 << 20;
    InputByteFile file(inputPath);
    std::uint64_t looked = 0;
    RecordReader reader([&](std::uint8_t *buffer, std::size_t capacity) -> std::size_t {
        if (looked >= kLooked)
            return 0;
        const std::size_t n =
            file.read(buffer, std::size_t(std::min<std::uint64_t>(capacity, kLooked - looked)));
        looked += n;
        return n;
    });
    IsoRecord record;
    return reader.next(record, [](const BadRecord &) {}) && record.fieldSeparator == '#';
}
