#include "messages.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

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

// What a character takes on a terminal, counted from above (columns()).
std::size_t columns_of(char32_t c) { return c >= 0x1100 ? 2 : 1; }

// One character of a quoted text as it is written, and its columns.
struct Piece {
    std::string text;
    std::size_t columns = 0;
};

Piece escape(unsigned char byte) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return {text, 4};
}

// The text of `bytes` piece by piece, as quoted() writes it.
std::vector<Piece> pieces_of(std::string_view bytes, bool cut, bool escape_quotes) {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (escape_quotes && (byte == '"' || byte == '\\')) {
            pieces.push_back({std::string{'\\', bytes[i++]}, 2});
        } else if (byte >= 0x20 && byte < 0x7F) {
            pieces.push_back({std::string(1, bytes[i++]), 1});
        } else if (const Decoded d = decode_utf8(bytes.substr(i)); d.length > 0 && !is_invisible(d.code)) {
            pieces.push_back({std::string(bytes.substr(i, d.length)), columns_of(d.code)});
            i += d.length;
        } else if (d.incomplete && cut) {
            break;
        } else {
            pieces.push_back(escape(byte));
            ++i;
        }
    }
    return pieces;
}

// How a text is shown: a token in quotes, its quote and backslash escaped;
// a name in quotes as typed; digits bare, like a number.
struct Style {
    bool quotes = true;
    bool escape_quotes = true;
};

// The text, in quotes unless bare, "..." where it is cut: to what was read, or to the room.
std::string shown_as(Excerpt text, std::size_t room, Style style) {
    const std::size_t quotes = style.quotes ? 2 : 0, ELLIPSIS = 3;
    const std::vector<Piece> pieces = pieces_of(text.bytes, text.cut, style.escape_quotes);
    std::size_t whole = 0;
    for (const Piece& p : pieces) whole += p.columns;
    const bool cut = text.cut || whole + quotes > room;
    const std::size_t most = room - std::min(room, quotes + (cut ? ELLIPSIS : 0));
    std::string shown = style.quotes ? "\"" : "";
    std::size_t used = 0;
    for (const Piece& p : pieces) {
        if (used + p.columns > most) break;
        shown += p.text;
        used += p.columns;
    }
    if (cut) shown += "...";
    return style.quotes ? shown + '"' : shown;
}

// before, the text and after, in one line of at most LINE_COLUMNS (where
// before and after leave room for "..." in quotes).
std::string line_showing(std::string_view before, Excerpt text, std::string_view after, Style style) {
    const std::size_t fixed = columns(before) + columns(after);
    const std::size_t room = LINE_COLUMNS - std::min(LINE_COLUMNS, fixed);
    return std::string(before) + shown_as(text, room, style) + std::string(after);
}

std::string line_quoting(std::string_view before, Excerpt text, std::string_view after) {
    return line_showing(before, text, after, Style{});
}

std::string line_naming(std::string_view before, std::string_view name, std::string_view after) {
    return line_showing(before, {name, false}, after, Style{true, false});
}

}  // namespace

std::size_t columns(std::string_view text) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode_utf8(text.substr(i));
        total += d.length > 0 ? columns_of(d.code) : 1;
        i += std::max<std::size_t>(d.length, 1);
    }
    return total;
}

std::string quoted(Excerpt text, std::size_t room) { return shown_as(text, room, Style{}); }

std::string bad_order_message(Excerpt token, std::int32_t largest) {
    return line_quoting("Errore: l'ordine deve essere un numero intero da 0 a " + std::to_string(largest) + ", non ",
                        token, "");
}

std::string not_a_number_message(Place place, Excerpt token) {
    return line_quoting("Errore: " + place_text(place) + ": ", token, " non è un numero");
}

std::string zero_denominator_message(Place place, Excerpt token) {
    return line_quoting("Errore: " + place_text(place) + ": ", token, " ha il denominatore zero");
}

std::string input_ended_message(Place place, std::int64_t missing) {
    if (place.row < 0) return "Errore: input vuoto: manca l'ordine della matrice";
    return "Errore: " + place_text(place) + ": l'input è finito, " +
           (missing == 1 ? std::string("manca 1 elemento") : "mancano " + std::to_string(missing) + " elementi");
}

std::string trailing_token_message(std::int32_t order, Excerpt token, std::string_view file) {
    const bool standard_input = file.empty() || file == "-";
    return line_quoting("Errore: dopo la matrice di ordine " + std::to_string(order) +
                            (standard_input ? " l'input" : " il file") + " continua con ",
                        token, "");
}

std::string read_failure_message(std::string_view file) {
    if (file.empty() || file == "-") return "Errore: impossibile leggere lo standard input";
    return line_naming("Errore: impossibile leggere il file ", file, "");
}

void report_write_failure(std::ostream& err) {
    if (output_reader_has_gone()) return;
    err << WRITE_FAILURE_MESSAGE << '\n';
}

std::string unknown_option_message(std::string_view option) {
    return line_naming("Errore: opzione non riconosciuta ", option, " (vedere determinante --help)");
}

std::string extra_argument_message() { return "Errore: troppi argomenti: si può indicare un solo file"; }

std::string cannot_open_message(std::string_view file, int error) {
    if (error == ENOENT) return line_naming("Errore: il file ", file, " non esiste");
    if (error == EACCES || error == EPERM) return line_naming("Errore: impossibile aprire il file ", file, ": accesso negato");
    return line_naming("Errore: impossibile aprire il file ", file, "");
}

std::string directory_message(std::string_view file) {
    return line_naming("Errore: ", file, " è una cartella, non un file");
}

std::string help_text() {
    return std::string("Uso: determinante [FILE]\n"
           "\n"
           "Calcola il determinante esatto di una matrice quadrata.\n"
           "\n"
           "Senza FILE chiede l'ordine della matrice, poi le righe una per una; da\n"
           "terminale, dopo un errore di battitura chiede di nuovo la stessa riga.\n"
           "Con FILE legge la matrice dal file senza fare domande (\"-\": lo standard\n"
           "input); dopo la matrice il file non deve contenere altro.\n"
           "Anche senza FILE l'input può venire da un file: determinante < matrice.txt\n"
           "\n"
           "L'input: l'ordine n, da 0 a ") + std::to_string(LARGEST_ORDER) +
           ", poi gli n×n elementi, riga per riga,\n"
           "separati da spazi, tabulazioni o a capo. Un elemento è un intero di qualsiasi\n"
           "lunghezza (-12), una frazione (3/4) o un decimale con la virgola o il punto\n"
           "(0,5 o -1.25). Il determinante è esatto: una frazione ridotta se c'è una\n"
           "frazione, un decimale se ci sono decimali (con la virgola se un elemento la\n"
           "usa), altrimenti un intero. Per esempio \"2  1 2  3 4\" dà -2.\n"
           "\n"
           "Opzioni:\n"
           "  -h, --help   mostra questo aiuto\n"
           "  --version    mostra la versione\n"
           "  --           ciò che segue è il nome del file, anche se inizia con \"-\"\n"
           "\n"
           "Variabili d'ambiente:\n"
           "  DETERMINANTE_THREADS  quanti thread usare per le matrici grandi: un intero\n"
           "                        positivo; se non è impostata, tutte le CPU disponibili\n"
           "                        tranne una\n"
           "  DETERMINANTE_SEED     un valore qualsiasi fissa le scelte casuali del metodo\n"
           "                        per le matrici grandi, per ripetere un calcolo passo\n"
           "                        per passo; il determinante non cambia\n"
           "\n"
           "Stato di uscita: 0 se il determinante è stato scritto; 1 in caso di errore\n"
           "(input non valido o incompleto, memoria insufficiente, file che non si apre,\n"
           "lettura o scrittura non riuscita).\n";
}

std::string version_text(std::string_view version) { return "determinante " + std::string(version) + "\n"; }

namespace {

// Bytes with one decimal (a comma, in Italian) in gigabytes, terabytes,
// petabytes or exabytes, or in whole megabytes below one gigabyte: at most
// 8 columns, up to the 18,4 EB of 2^64 bytes.
std::string in_units(std::uint64_t bytes) {
    double amount = static_cast<double>(bytes) / 1e6;
    if (amount < 950) return std::to_string(std::lround(amount)) + " MB";
    const char* const units[] = {"GB", "TB", "PB", "EB"};
    std::size_t unit = 0;
    for (amount /= 1000; amount >= 999.95 && unit + 1 < std::size(units); ++unit) amount /= 1000;
    const long tenths = std::lround(amount * 10);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " " + units[unit];
}

}  // namespace

std::string memory_message(std::int32_t order, std::uint64_t needed, std::uint64_t available) {
    return "Errore: l'ordine " + std::to_string(order) + " richiede " + in_units(needed) +
           " di memoria, ma ce ne sono solo " + in_units(available);
}

std::string entries_memory_message(std::int32_t row, std::uint64_t needed, std::uint64_t available) {
    return "Errore: riga " + std::to_string(row) + ": memoria insufficiente: servono " + in_units(needed) +
           ", ce ne sono " + in_units(available);
}

std::string thread_setting_message(std::string_view value) {
    return line_quoting("Errore: DETERMINANTE_THREADS deve essere un intero positivo, non ", {value, false}, "");
}
