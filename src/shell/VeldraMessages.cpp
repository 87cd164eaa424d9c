/*
 * Turns the exception that ended a handler into the text of the error box, in the words the form
 * currently holds. Two tables pair failed file operations and system error codes with message
 * names and Spanish defaults. Registration first adds those defaults to the form as named texts,
 * then installs a callback that looks the same names up again at each failure. A name used in the
 * lookup therefore has to be registered too.
 */
#include "shell/VeldraMessages.h"

#include "platform/ByteFile.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "records/mapping/Profile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

namespace {

using Operation = EInOutError::Operation;

struct OperationText
{
    Operation operation;
    const char *name;
    const char *text;
};

// "%1" is the file, "%2" the reason.
const OperationText kOperations[] = {
    {Operation::OpenInput, "msgCannotOpenInput",
     "No se puede abrir el archivo de entrada \"%1\": %2"},
    {Operation::ReadInput, "msgCannotReadInput",
     "No se puede leer el archivo de entrada \"%1\": %2"},
    {Operation::CloseInput, "msgCannotCloseInput",
     "No se puede cerrar el archivo de entrada \"%1\": %2"},
    {Operation::CreateOutput, "msgCannotCreateOutput",
     "No se puede crear el archivo de salida \"%1\": %2"},
    {Operation::WriteOutput, "msgCannotWriteOutput",
     "No se puede escribir el archivo de salida \"%1\": %2"},
    {Operation::CloseOutput, "msgCannotCloseOutput",
     "No se puede cerrar el archivo de salida \"%1\": %2"},
    {Operation::ReplaceOutput, "msgCannotReplaceOutput",
     "No se puede reemplazar el archivo de salida \"%1\": %2"},
};

struct ReasonText
{
    int error;
    const char *name;
    // Null when another row already supplies the text under the same name: EPERM shares
    // "msgPermissionDenied" with EACCES, so the text is added once but found for both codes.
    const char *text;
};

// The reasons a user meets most; any other is the system's own wording.
const ReasonText kReasons[] = {
    {ENOENT, "msgNoSuchFile", "no existe el archivo o la carpeta"},
    {EACCES, "msgPermissionDenied", "permiso denegado"},
    {EPERM, "msgPermissionDenied", nullptr},
    {EISDIR, "msgIsAFolder", "es una carpeta"},
    {ENOTDIR, "msgNotAFolder", "una parte de la ruta no es una carpeta"},
    {ENOSPC, "msgDiskFull", "no queda espacio en el disco"},
    {EDQUOT, "msgQuotaExceeded", "se agotó la cuota de disco"},
    {EROFS, "msgReadOnlyFileSystem", "el sistema de archivos es de solo lectura"},
    {EIO, "msgDeviceError", "error de entrada o salida del dispositivo"},
    {ENAMETOOLONG, "msgNameTooLong", "el nombre es demasiado largo"},
};

const char *const kOutOfMemory = "msgOutOfMemory";
const char *const kProfileUnusable = "msgProfileUnusable";
const char *const kUnknownError = "msgUnknownError";

QString text(const TForm &form, const char *name)
{
    return form.messageText(QString::fromLatin1(name));
}

// The error box's text for an exception that ended a handler; null for one of no known type.
QString wording(const TForm &form, const std::exception *e)
{
    if (!e)
        return text(form, kUnknownError);
    if (dynamic_cast<const std::bad_alloc *>(e))
        return text(form, kOutOfMemory);
    // What is wrong in a profile is said in the profile's own terms (its file, its line, its
    // words); the box says in the interface language what that text is.
    if (dynamic_cast<const ProfileError *>(e))
        return text(form, kProfileUnusable).arg(QString::fromUtf8(e->what()));
    const auto *io = dynamic_cast<const EInOutError *>(e);
    // An I/O error that names no operation has no sentence to fit into, so it keeps its own
    // message.
    if (!io || io->operation() == Operation::None)
        return QString::fromUtf8(e->what());
    // The system's wording is the fallback, and a row of kReasons with the same code replaces it.
    // For example, OpenInput with ENOENT on "a.mrc" gives: No se puede abrir el archivo de entrada
    // "a.mrc": no existe el archivo o la carpeta.
    QString reason = QString::fromLocal8Bit(std::strerror(io->errorCode()));
    for (const ReasonText &r : kReasons)
        if (r.error == io->errorCode())
            reason = text(form, r.name);
    // Path and reason go into one arg() call, which fills both places in a single pass; with
    // chained calls, a "%2" inside a file name would be taken for the reason's place.
    for (const OperationText &o : kOperations)
        if (o.operation == io->operation())
            return text(form, o.name).arg(QFile::decodeName(io->path().c_str()), reason);
    // Reached only for an operation without a row in kOperations.
    return QString::fromUtf8(e->what());
}

} // namespace

void addFileErrorTexts(TForm *form)
{
    auto addText = [&](const char *name, const char *text) {
        form->addMessageText(QString::fromLatin1(name), QString::fromUtf8(text));
    };
    for (const OperationText &o : kOperations)
        addText(o.name, o.text);
    for (const ReasonText &r : kReasons)
        if (r.text)
            addText(r.name, r.text);
    addText(kOutOfMemory, "No hay memoria suficiente para terminar la acción.");
    addText(kUnknownError, "Un error desconocido terminó la acción.");
    addText(kProfileUnusable, "El perfil no se puede usar: %1");
    setExceptionWording([form](const std::exception *e) { return wording(*form, e); });
    // The callback holds a bare pointer to the form, so it is removed when the form is destroyed;
    // an exception reported later would otherwise read a dead object.
    QObject::connect(form, &QObject::destroyed, [] { setExceptionWording({}); });
}
