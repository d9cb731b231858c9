/*
 * Turns the serial log into a BootLog. ReadBootLog cuts the text into lines, CompanionText passes
 * on what follows the tag, and Reader::Line picks a branch by the first word and the word count.
 * Two pieces of Reader state link the lines: step_ names the step that records are filed under,
 * and sink_ points at the byte vector that the following "hex" lines extend. A record line
 * therefore has to come before its bytes. Words that cannot be parsed are noted in errors, and
 * reading goes on.
 */
#include "tests/firmware/boot_log.h"

#include <sstream>

#include "model/hex_bytes.h"

namespace fwtest {
namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// Takes 1 to 16 digits without a prefix; 16 digits fill 64 bits, so the shift loses nothing. "1f"
// gives 1, then 1 << 4 | 15 = 31.
std::optional<uint64_t> HexNumber(const std::string& text) {
    if (text.empty() || text.size() > 16) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        int digit = model::HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return value;
}

// The text after the tag, with the console's escape sequences (colour, cursor) dropped from the
// start of the line; nullopt for a line that is not the companion's.
std::optional<std::string> CompanionText(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    size_t at = 0;
    // Each pass skips one sequence up to its final letter: in ESC "[2Jfw:end" at goes from 0 to 4.
    // A sequence without a final letter moves at to the end of the line, where compare finds no
    // tag.
    while (at < line.size() && line[at] == '\x1b') {
        size_t end = line.find_first_of("ABCDEFGHJKSTfhlmnsu", at + 1);
        at = end == std::string::npos ? line.size() : end + 1;
    }
    if (line.compare(at, 3, "fw:") != 0) {
        return std::nullopt;
    }
    return line.substr(at + 3);
}

class Reader {
public:
    void Line(const std::string& text) {
        std::vector<std::string> w = Words(text);
        if (w.empty()) {
            return;
        }
        const std::string& kind = w[0];
        if (kind == "hex") {
            Hex(text, w);
            return;
        }
        // Any line other than "hex" closes the run of bytes, so hex lines after a record that
        // takes none are reported instead of joining an earlier table.
        sink_ = nullptr;
        if (kind == "begin" && w.size() == 2) {
            step_ = w[1];
            // Creates the entry at once, so a step that begins but never ends is still listed,
            // with status nullopt.
            log_.steps[step_];
        } else if (kind == "end" && w.size() == 3) {
            log_.steps[w[1]].status = Number(w[2], text);
            step_.clear();
        } else if (kind == "table" && w.size() >= 4) {
            Table(text, w);
        } else if (kind == "nvs" && w.size() == 3) {
            LoggedNvs nvs{Number(w[1], text), static_cast<uint32_t>(Number(w[2], text)), {}};
            auto& slot = Step().nvs;
            slot = nvs;
            sink_ = &slot->bytes;
        } else if (kind == "nvs") {
            // "nvs none": the step gets an entry while its nvs stays nullopt.
            Step();
        } else if (kind == "var" && w.size() >= 3) {
            LoggedVariable v;
            v.status = Number(w[2], text);
            // A failed read prints no attributes or data, so its line has three words and v keeps
            // its defaults.
            if (w.size() == 5) {
                v.attributes = static_cast<uint32_t>(Number(w[3], text));
                v.data = Bytes(w[4], text);
            }
            Step().variable = v;
        } else if (kind == "xhci-id" && w.size() == 2) {
            log_.boardXhciId = Number(w[1], text);
        } else if (kind == "cpuid1" && w.size() == 5) {
            log_.cpuidEax = static_cast<uint32_t>(Number(w[1], text));
        } else if (kind == "msr-ce" && w.size() == 2) {
            log_.msrCe = Number(w[1], text);
        } else if (kind == "pcd" && w.size() == 7) {
            std::array<uint64_t, 5> answers;
            for (size_t i = 0; i < 5; ++i) {
                answers[i] = Number(w[2 + i], text);
            }
            log_.pcd[Number(w[1], text)] = answers;
        } else if (kind == "cpu" && w.size() == 8) {
            log_.processors.push_back({Number(w[3], text),
                                       static_cast<uint32_t>(Number(w[4], text)),
                                       static_cast<uint32_t>(Number(w[5], text)),
                                       static_cast<uint32_t>(Number(w[6], text)),
                                       static_cast<uint32_t>(Number(w[7], text))});
        } else if (kind == "pciio" && w.size() == 4) {
            // A failed read still takes a place, so that later entries keep their positions.
            log_.pciIo.push_back(Number(w[2], text) == 0
                                     ? std::optional<uint32_t>(Number(w[3], text))
                                     : std::nullopt);
        } else if (kind == "pci" && w.size() == 2) {
            sink_ = &log_.pciFunctions[w[1]];
        } else if (kind == "second-install" && w.size() == 3) {
            log_.secondInstall[w[1]] = Number(w[2], text);
        } else if (kind == "superio" && w.size() == 3) {
            log_.superIo = {{static_cast<uint8_t>(Number(w[1], text)),
                             static_cast<uint8_t>(Number(w[2], text))}};
        }
    }

    BootLog Take() { return std::move(log_); }

private:
    // Records outside a begin/end pair are filed under "?". The entry is created on first use.
    LoggedStep& Step() { return log_.steps[step_.empty() ? "?" : step_]; }

    // A bad word gives 0 as well as an entry in errors, so a 0 in a record means something only
    // when errors does not name its line.
    uint64_t Number(const std::string& word, const std::string& line) {
        std::optional<uint64_t> n = HexNumber(word);
        if (!n) {
            log_.errors.push_back("not a hex number \"" + word + "\" in \"fw:" + line + "\"");
        }
        return n.value_or(0);
    }

    fwtest::Bytes Bytes(const std::string& word, const std::string& line) {
        std::optional<std::vector<uint8_t>> b = model::BytesOfHex(word);
        if (!b) {
            log_.errors.push_back("not hex bytes in \"fw:" + line + "\"");
        }
        return b.value_or(fwtest::Bytes{});
    }

    void Hex(const std::string& line, const std::vector<std::string>& w) {
        if (sink_ == nullptr || w.size() != 2) {
            log_.errors.push_back("bytes without a record: \"fw:" + line + "\"");
            return;
        }
        fwtest::Bytes b = Bytes(w[1], line);
        sink_->insert(sink_->end(), b.begin(), b.end());
    }

    // "table SOURCE INDEX SIG ADDRESS LENGTH CHECKSUM", or "... null".
    void Table(const std::string& line, const std::vector<std::string>& w) {
        // A "null" line has four words: no record is made, and sink_ stays null as Line left it.
        if (w.size() != 7) {
            return;
        }
        LoggedTable t;
        t.source = w[1];
        t.signature = w[3];
        t.address = Number(w[4], line);
        t.length = static_cast<uint32_t>(Number(w[5], line));
        t.checksum = w[6];
        auto& tables = Step().tables;
        tables.push_back(t);
        // A later push_back may move the elements, but a new table line passes through Line, which
        // clears sink_ before it gets here.
        sink_ = &tables.back().bytes;
    }

    BootLog log_;
    std::string step_;
    fwtest::Bytes* sink_ = nullptr;
};

} // namespace

BootLog ReadBootLog(const std::string& text) {
    Reader reader;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (std::optional<std::string> companion = CompanionText(line)) {
            reader.Line(*companion);
        }
    }
    return reader.Take();
}

} // namespace fwtest
