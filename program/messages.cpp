#include "messages.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "closed_pipe.hpp"
#include "determinant.hpp"

namespace {

std::string place_text(Place place) {
    return "riga " + std::to_string(place.row) + ", colonna " + std::to_string(place.column);
}

// The length of the well-formed UTF-8 sequence at the start of `bytes`
// (Unicode's table of well-formed byte sequences: no overlong forms, no
// surrogates, nothing above U+10FFFF), and its code point; 0 when there is
// none. `incomplete` tells a sequence that is only cut short.
struct Decoded {
    std::size_t length = 0;
    char32_t code = 0;
    bool incomplete = false;
};

Decoded decode_utf8(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i == bytes.size()) return {0, 0, true};
        const unsigned char next = byte(i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return {};
        code = (code << 6) | (next & 0x3F);
    }
    return {length, code, false};
}

// Characters that print nothing or reorder the text around them (C1
// controls, format characters, line and paragraph separators): shown as
// typed, they would hide or disguise what the user typed.
bool is_invisible(char32_t c) {
    return c < 0xA0 || c == 0xAD || c == 0x61C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || c == 0xFFFE || c == 0xFFFF || (c >= 0xE0000 && c <= 0xE007F);
}

void append_escape(std::string& text, unsigned char byte) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    text += escape;
}

std::string quoted_as(std::string_view bytes, bool cut, bool escape_quotes) {
    std::string text = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (escape_quotes && (byte == '"' || byte == '\\')) {
            text += '\\';
            text += bytes[i++];
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += bytes[i++];
        } else if (const Decoded d = decode_utf8(bytes.substr(i)); d.length > 0 && !is_invisible(d.code)) {
            text.append(bytes.substr(i, d.length));
            i += d.length;
        } else if (d.incomplete && cut) {
            break;
        } else {
            append_escape(text, byte);
            ++i;
        }
    }
    if (cut) text += "...";
    return text + '"';
}

}  // namespace

std::string quoted(std::string_view bytes, bool cut) { return quoted_as(bytes, cut, true); }

std::string quoted_name(std::string_view name) { return quoted_as(name, false, false); }

std::string bad_order_message(std::string_view shown, std::int32_t largest) {
    return "Errore: l'ordine della matrice è un numero intero da 0 a " + std::to_string(largest) + ", non " +
           std::string(shown);
}

std::string not_an_integer_message(Place place, std::string_view shown) {
    return "Errore: " + place_text(place) + ": " + std::string(shown) + " non è un numero intero";
}

std::string out_of_range_message(Place place, std::string_view digits, std::int64_t low, std::int64_t high) {
    return "Errore: " + place_text(place) + ": " + std::string(digits) + " non è tra " + std::to_string(low) +
           " e " + std::to_string(high);
}

std::string input_ended_message(Place place, std::int64_t missing) {
    if (place.row < 0) return "Errore: l'input finisce prima dell'ordine della matrice";
    return "Errore: l'input finisce alla " + place_text(place) + ": " +
           (missing == 1 ? std::string("manca 1 numero") : "mancano " + std::to_string(missing) + " numeri");
}

std::string read_failure_message(std::string_view file) {
    if (file.empty() || file == "-") return "Errore: impossibile leggere l'input standard";
    return "Errore: impossibile leggere il file " + quoted_name(file);
}

void report_write_failure(std::ostream& err) {
    if (output_reader_has_gone()) return;
    err << WRITE_FAILURE_MESSAGE << '\n';
}

std::string unknown_option_message(std::string_view option) {
    return "Errore: opzione sconosciuta " + quoted_name(option) + " (le opzioni: determinante --help)";
}

std::string extra_argument_message(std::string_view argument) {
    return "Errore: si legge un solo file, non anche " + quoted_name(argument);
}

std::string cannot_open_message(std::string_view file, int error) {
    if (error == ENOENT) return "Errore: il file " + quoted_name(file) + " non esiste";
    if (error == EACCES || error == EPERM)
        return "Errore: impossibile aprire il file " + quoted_name(file) + ": accesso negato";
    return "Errore: impossibile aprire il file " + quoted_name(file);
}

std::string directory_message(std::string_view file) {
    return "Errore: " + quoted_name(file) + " è una cartella, non un file";
}

std::string help_text() {
    return std::string("Uso: determinante [FILE]\n"
           "\n"
           "Calcola il determinante esatto di una matrice quadrata di numeri interi.\n"
           "\n"
           "Senza FILE chiede l'ordine della matrice, poi le righe una per una; a un\n"
           "terminale, dopo un errore di battitura chiede di nuovo la stessa riga.\n"
           "Con FILE legge la matrice dal file, senza domande; \"-\" è l'input standard.\n"
           "Anche senza FILE l'input può venire da un file: determinante < matrice.txt\n"
           "\n"
           "L'input: l'ordine n, da 0 a ") + std::to_string(LARGEST_ORDER) +
           ", poi gli n per n elementi, riga per riga:\n"
           "numeri interi da -2147483648 a 2147483647, separati da spazi, tabulazioni o\n"
           "a capo. Per esempio \"2  1 2  3 4\" dà -2.\n"
           "\n"
           "Opzioni:\n"
           "  -h, --help   mostra questo aiuto\n"
           "  --version    mostra la versione\n"
           "  --           quel che segue è il nome del file, anche se comincia con \"-\"\n"
           "\n"
           "Ambiente:\n"
           "  DETERMINANTE_THREADS  quanti thread usare per le matrici grandi, un intero\n"
           "                        positivo (se manca: le CPU disponibili, meno una)\n"
           "\n"
           "Stato di uscita: 0 se il determinante è stato scritto; 1 in caso di errore\n"
           "(input non valido o finito prima del tempo, file che non si apre, lettura o\n"
           "scrittura non riuscita).\n";
}

std::string version_text(std::string_view version) { return "determinante " + std::string(version) + "\n"; }

namespace {

// Bytes in gigabytes with one decimal (a comma, in Italian), or in whole
// megabytes below one gigabyte.
std::string in_gigabytes(std::uint64_t bytes) {
    const double gigabytes = static_cast<double>(bytes) / 1e9;
    if (gigabytes < 0.95) return std::to_string(std::lround(gigabytes * 1000)) + " MB";
    const long tenths = std::lround(gigabytes * 10);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " GB";
}

// The value's first bytes: the line stays within 80 columns where they
// print as typed.
constexpr std::size_t SHOWN_VALUE_BYTES = 16;

}  // namespace

std::string memory_message(std::int32_t order, std::uint64_t needed, std::uint64_t available) {
    return "Errore: l'ordine " + std::to_string(order) + " richiede " + in_gigabytes(needed) +
           " di memoria, ne sono disponibili " + in_gigabytes(available);
}

std::string thread_setting_message(std::string_view value) {
    const bool cut = value.size() > SHOWN_VALUE_BYTES;
    return "Errore: DETERMINANTE_THREADS è un intero positivo, non " + quoted(value.substr(0, SHOWN_VALUE_BYTES), cut);
}
