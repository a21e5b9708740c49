/*
 * Turns the program's arguments into a CommandLine. With no arguments, or a first word that starts
 * neither with "--" nor is "-h", the words become positional parameters for the unattended start.
 * Otherwise the first option picks a command, and that command's reader fills fields from the
 * option pairs that follow. Any fault yields a CommandLine whose error text is set and whose other
 * fields keep their defaults. Empty arguments are dropped before any position is counted, both
 * here and in hidePasswordArgument().
 */
#include "commandline.h"

#include <cstring>

namespace app {

// Skips the program name and empty arguments, then keeps at most six words. A seventh or later
// word is dropped silently.
QStringList unattendedParameters(const QStringList& arguments) {
    QStringList words;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].isEmpty()) words.append(arguments[i]);
    return words.mid(0, 6);
}

// Counts non-empty arguments the way unattendedParameters() does, so the third one matches CLAVE
// in "SERVIDOR USUARIO CLAVE". It is overwritten in place with 'x' of the same length. With fewer
// than three non-empty arguments, nothing changes.
void hidePasswordArgument(int argc, char** argv) {
    constexpr int kPasswordPosition = 3;
    int position = 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '\0') continue;
        if (++position == kPasswordPosition) {
            std::memset(argv[i], 'x', std::strlen(argv[i]));
            return;
        }
    }
}

namespace {

using Command = CommandLine::Command;

// Only the error is set; callers tell a failed parse by it.
CommandLine wrong(const QString& why) {
    CommandLine line;
    line.error = why;
    return line;
}

bool readInteger(const QString& text, qint64* value) {
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

// The options after the command's own: --queue N and --printer NAME.
bool readReprintOptions(const QStringList& words, qsizetype from, CommandLine* line) {
    // Options come in pairs; a trailing name without its value fails. A repeated option overwrites
    // the earlier value.
    for (qsizetype i = from; i < words.size(); i += 2) {
        if (i + 1 >= words.size()) return false;
        qint64 queue = 0;
        // A --queue whose value is not an integer fails here like an unknown option.
        if (words[i] == QLatin1String("--queue") && readInteger(words[i + 1], &queue))
            line->queue = qint32(queue);
        else if (words[i] == QLatin1String("--printer"))
            line->printer = words[i + 1];
        else
            return false;
    }
    return true;
}

// --preview's options, in pairs; the connection comes either from a station
// file or whole from the four options.
bool readPreviewOptions(const QStringList& words, qsizetype from, CommandLine* line) {
    for (qsizetype i = from; i < words.size(); i += 2) {
        if (i + 1 >= words.size()) return false;
        const QString& key = words[i];
        const QString& value = words[i + 1];
        qint64 number = 0;
        if (key == QLatin1String("--order") && readInteger(value, &number))
            line->order = number;
        else if (key == QLatin1String("--queue") && readInteger(value, &number))
            line->queue = qint32(number);
        else if (key == QLatin1String("--out"))
            line->out = value;
        else if (key == QLatin1String("--station"))
            line->station = value;
        else if (key == QLatin1String("--server"))
            line->server = value;
        else if (key == QLatin1String("--user"))
            line->user = value;
        else if (key == QLatin1String("--company"))
            line->company = value;
        else if (key == QLatin1String("--password-file"))
            line->passwordFile = value;
        else if (key == QLatin1String("--printer"))
            line->printer = value;
        else
            return false;
    }
    // Typed only when all four connection options are present.
    const bool typed = !line->server.isEmpty() && !line->user.isEmpty() &&
                       !line->company.isEmpty() && !line->passwordFile.isEmpty();
    // True when a station is given, or all four options are given without one. For example,
    // "--station s.cfg --server x" passes, but all four options plus --station fail, as do three
    // of the four alone.
    return !line->station.isEmpty() != typed;  // one or the other
}

// --station's options, in pairs: the status page's address and token file.
bool readStationOptions(const QStringList& words, qsizetype from, CommandLine* line) {
    for (qsizetype i = from; i < words.size(); i += 2) {
        if (i + 1 >= words.size()) return false;
        if (words[i] == QLatin1String("--listen"))
            line->listen = words[i + 1];
        else if (words[i] == QLatin1String("--token-file"))
            line->tokenFile = words[i + 1];
        else
            return false;
    }
    return true;
}

CommandLine parseOptions(const QStringList& words) {
    // The caller only comes here with at least one word.
    const QString& option = words.first();
    CommandLine line;
    if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
        line.command = Command::Help;
    } else if (option == QLatin1String("--version")) {
        line.command = Command::Version;
    } else if (option == QLatin1String("--journal")) {
        line.command = Command::Journal;
        // With no date, today; a date not in ISO form gives an invalid QDate and the error below,
        // as does any extra word.
        line.day =
            words.size() > 1 ? QDate::fromString(words[1], Qt::ISODate) : QDate::currentDate();
        if (!line.day.isValid() || words.size() > 2)
            return wrong(QStringLiteral("--journal espera una fecha AAAA-MM-DD"));
    } else if (option == QLatin1String("--reprint")) {
        line.command = Command::Reprint;
        // The order must be an integer word right after --reprint; the options after it are
        // optional pairs.
        if (words.size() < 2 || !readInteger(words[1], &line.order) ||
            !readReprintOptions(words, 2, &line))
            return wrong(QStringLiteral(
                "--reprint espera el número del pedido: --reprint PEDIDO [--queue N] "
                "[--printer NOMBRE]"));
    } else if (option == QLatin1String("--station")) {
        line.command = Command::Station;
        // A file name starting with "--" is refused, so "--station --listen x" is not read as a
        // station file called "--listen".
        if (words.size() < 2 || words[1].startsWith(QLatin1String("--")) ||
            !readStationOptions(words, 2, &line))
            return wrong(
                QStringLiteral("--station espera el archivo de la estación: --station "
                               "ARCHIVO [--listen DIRECCIÓN:PUERTO] [--token-file "
                               "ARCHIVO]"));
        // Set after the option readers, which never write `station` for this command.
        line.station = words[1];
    } else if (option == QLatin1String("--preview")) {
        line.command = Command::Preview;
        // As with --station, the prefix must be a word of its own. The options then need either
        // --station or the four connection options.
        if (words.size() < 2 || words[1].startsWith(QLatin1String("--")) ||
            !readPreviewOptions(words, 2, &line))
            return wrong(QStringLiteral(
                "--preview espera: --preview PREFIJO [--order PEDIDO --queue COLA] [--out "
                "CARPETA] [--printer IMPRESORA] (--station ARCHIVO | --server CARPETA --user "
                "USUARIO --company COMPAÑÍA --password-file ARCHIVO)"));
        line.prefix = words[1];
    } else if (option == QLatin1String("--test-printer")) {
        line.command = Command::TestPrinter;
        // Exactly one printer name, no options.
        if (words.size() != 2)
            return wrong(
                QStringLiteral("--test-printer espera el nombre de una impresora de "
                               "termicas.cfg"));
        line.printer = words[1];
    } else {
        return wrong(QStringLiteral("opción desconocida: %1").arg(option));
    }
    return line;
}

}  // namespace

// Same filtering as unattendedParameters(), but without the limit of six, since options may run
// longer. For example, "-h" gives Help, and "srv user" gives two parameters.
CommandLine parseCommandLine(const QStringList& arguments) {
    QStringList words;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].isEmpty()) words.append(arguments[i]);
    if (!words.isEmpty() &&
        (words.first().startsWith(QLatin1String("--")) || words.first() == QLatin1String("-h")))
        return parseOptions(words);
    CommandLine line;
    line.parameters = unattendedParameters(arguments);
    return line;
}

// The exit codes listed here are the program's contract with scripts that run it.
QString usageText() {
    return QStringLiteral(
        "Uso:\n"
        "  impcomanda\n"
        "      abre la ventana; el personal elige servidor, usuario, clave y compañía\n"
        "  impcomanda SERVIDOR USUARIO CLAVE COMPAÑÍA PREFIJO COLA\n"
        "      inicio desatendido: entra, elige prefijo y cola e imprime ya y cada 30 s\n"
        "  impcomanda --station ARCHIVO [--listen DIRECCIÓN:PUERTO] [--token-file ARCHIVO]\n"
        "      lo mismo, con los datos de un archivo de estación y la clave en su propio archivo;\n"
        "      --listen sirve la página de estado, /healthz y /metrics\n"
        "  impcomanda --journal [AAAA-MM-DD]\n"
        "      muestra el diario de comandas de ese día (hoy si no se da)\n"
        "  impcomanda --reprint PEDIDO [--queue COLA] [--printer IMPRESORA]\n"
        "      imprime otra vez la última comanda del pedido, marcada COPIA, sin tocar la base\n"
        "  impcomanda --test-printer IMPRESORA\n"
        "      imprime una comanda de prueba en una impresora directa de termicas.cfg y dice\n"
        "      su estado; sale con 1 si la impresora no confirmó\n"
        "  impcomanda --preview PREFIJO [--order PEDIDO --queue COLA] [--out CARPETA]\n"
        "             [--printer IMPRESORA]\n"
        "             (--station ARCHIVO | --server CARPETA --user USUARIO --company COMPAÑÍA\n"
        "              --password-file ARCHIVO)\n"
        "      dibuja el formato del prefijo (con los renglones del pedido o de ejemplo) en\n"
        "      CARPETA/preview.pdf y preview-N.png; con una impresora directa (la dada o la del\n"
        "      formato) marca el ancho que imprime y dice qué queda fuera. No imprime ni marca\n"
        "      nada\n"
        "  impcomanda --help | --version\n"
        "\n"
        "Variables: IMPCOMANDA_DATA_DIR (diario y registros), IMPCOMANDA_JOURNAL_DAYS (días que\n"
        "se guardan, 14), IMPCOMANDA_PDF_DIR (carpeta de la impresora PDF).\n"
        "Salida: 0 bien; 1 falló; 2 línea de órdenes errada; 3 otra copia ya imprime esa cola.\n");
}

}  // namespace app
