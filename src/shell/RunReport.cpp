#include "shell/RunReport.h"

#include "platform/ByteFile.h"
#include "records/RecordReader.h"

#include <QDir>

namespace {

QString number(std::uint64_t n)
{
    return QString::number(qulonglong(n));
}

QString path(const std::string &p)
{
    return QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(p)));
}

QString outputLine(const QString &outputPath, qint64 size)
{
    return QStringLiteral("Salida: %1 (%2 bytes)").arg(outputPath, number(std::uint64_t(size)));
}

} // namespace

QString recordModeSummary(const RecordModeReport &report, const RecordModeOptions &options,
                          qint64 outputSize)
{
    QStringList lines;
    if (report.recordsWritten == 0)
        lines << QStringLiteral("Ningún registro se pudo convertir: la salida anterior quedó "
                                "como estaba.");
    else
        lines << QStringLiteral("Conversión por registros (MARC 21) terminada.");
    if (report.recordsWritten > 0)
        lines << outputLine(path(options.output), outputSize);
    lines << QStringLiteral("Registros leídos: %1; escritos: %2; erróneos: %3")
                 .arg(number(report.recordsRead), number(report.recordsWritten),
                      number(report.badRecords()));
    if (report.badRecords() > 0 && !options.badPath.empty())
        lines << QStringLiteral("Registros erróneos, tal como estaban, en: %1")
                     .arg(path(options.badPath));
    lines << QStringLiteral("Codificación de la entrada: %1")
                 .arg(QString::fromStdString(report.encoding));
    if (report.profile.empty()) {
        lines << QStringLiteral("Perfil: ninguno (los campos conservan sus etiquetas ISIS)");
    } else {
        std::uint64_t mapped = 0;
        std::uint64_t unmapped = 0;
        for (const auto &[tag, counts] : report.fieldsByTag) {
            mapped += counts.mapped;
            unmapped += counts.unmapped;
        }
        lines << QStringLiteral("Perfil: %1; campos convertidos: %2; sin correspondencia: %3%4")
                     .arg(QString::fromStdString(report.profile), number(mapped), number(unmapped),
                          unmapped == 0 ? QString()
                              : options.dropUnmapped
                              ? QStringLiteral(" (omitidos)")
                              : QStringLiteral(" (guardados como campos locales)"));
    }
    lines << QStringLiteral("Campos de control movidos a campos locales 9XX: %1")
                 .arg(number(report.decoded.controlFieldsMoved));
    if (report.decoded.replaced > 0)
        lines << QStringLiteral("Secuencias no válidas reemplazadas por \uFFFD: %1")
                     .arg(number(report.decoded.replaced));
    if (!options.reportPath.empty())
        lines << QStringLiteral("Informe: %1").arg(path(options.reportPath));
    return lines.join(QLatin1Char('\n'));
}

FilterSummary byteFilterSummary(const ConversionReport &report, const QString &outputPath,
                                qint64 outputSize, bool inputHashSeparated)
{
    FilterSummary summary;
    QStringList lines;
    lines << QStringLiteral("Conversión byte a byte terminada.");
    lines << outputLine(outputPath, outputSize);
    lines << QStringLiteral("Bytes leídos: %1; escritos: %2; separadores de registro escritos: %3")
                 .arg(number(report.bytesRead), number(report.bytesWritten),
                      number(report.records));
    if (report.records == 0 && report.bytesRead > 0) {
        lines << QString()
              << QStringLiteral("No se escribió ningún separador de registro: un sistema "
                                "MARC 21 no leerá la salida como registros.");
        summary.offerRecordMode = true;
    }
    if (inputHashSeparated) {
        lines << QString()
              << QStringLiteral("La entrada parece separada por «#» (campos y registros "
                                "terminan en «#»): la conversión byte a byte no la separa en "
                                "registros MARC 21.");
        summary.offerRecordMode = true;
    }
    if (summary.offerRecordMode)
        lines << QString()
              << QStringLiteral("¿Convertir por registros (MARC 21)? Se marcará la casilla de "
                                "la página «Registros»: elija allí el perfil y pulse "
                                "Convertir.");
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
