#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brisen {

// Line-21 caption decoder for data channel 1 of field 1. Fed one byte pair at a time (parity bits
// included); reports the text on screen whenever a command may have changed it. Not thread-safe.
class CEA608Decoder {
public:
    struct Action {
        enum class Kind { Display, Clear };
        Kind kind = Kind::Clear;
        std::string text; // non-empty rows joined by line feeds; empty for Clear

        static Action display(std::string text) { return {Kind::Display, std::move(text)}; }
        static Action clear() { return {Kind::Clear, {}}; }
        bool operator==(const Action&) const = default;
    };

    static constexpr int kRows = 15;
    static constexpr int kCols = 32;

    CEA608Decoder();
    void reset();
    // Zero or one action.
    std::vector<Action> feed(uint8_t b1, uint8_t b2);

private:
    using Row = std::array<std::string, kCols>;
    using Memory = std::array<Row, kRows>;
    enum class Mode { RollUp, PopOn, PaintOn };

    std::vector<Action> handleControl(uint8_t c1, uint8_t c2);
    std::vector<Action> handleMiscControl(uint8_t c2);
    std::vector<Action> emitIfChanged();
    void backspace();
    void clearRow(int64_t row, int64_t from);
    void rollUp(int rows);
    void place(const std::string& character);
    void applyPreambleAddress(uint8_t c1, uint8_t c2);
    Memory& target();
    std::string render() const;
    static std::string basicChar(uint8_t code);
    static void blank(Memory& memory);

    Memory displayed_;
    Memory hidden_;
    Mode mode_ = Mode::PopOn;
    int rollUpRows_ = 0;
    int64_t cursorRow_ = 14;
    int64_t cursorCol_ = 0;
    int64_t rollBaseRow_ = 14;
    std::optional<std::pair<uint8_t, uint8_t>> lastControlPair_;
    std::string lastRendered_;
};

} // namespace brisen
