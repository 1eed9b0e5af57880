/*
 * Copies the format in one pass, putting the next argument in place of each placeholder; inserted
 * text is not scanned again, so a "%" inside an argument survives.
 */
#include "TextFormat.h"

std::string FormatText(const std::string& format, const std::vector<std::string>& args)
{
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            const char kind = format[i + 1];
            if (kind == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (kind == 'd' || kind == 'u' || kind == 's') {
                if (next < args.size()) out += args[next];
                // Moves on even when the arguments have run out: "%s-%s" with only "A" gives "A-".
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
