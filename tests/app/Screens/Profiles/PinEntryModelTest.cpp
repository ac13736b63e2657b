/*
 * Feeds key presses and keypad taps into PinEntryModel. It checks which characters count as digits
 * and in what order they enter, and when a four-digit code is emitted through completed. It also
 * checks how many dots remain afterwards. A table of key sequences covers ASCII and both
 * Arabic-Indic digit sets, deletion, repeats and back-to-back codes. Further tests check which
 * keys handleKey reports as handled, and how tap() and countChanged line up with a completion.
 */
#include "app/Screens/Profiles/PinEntryModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QString>
#include <QStringList>

using vezl::PinEntryModel;

namespace {

// One key press: its Qt key and the text it produced.
struct Press {
    // Qt key code, or 0 where only the text matters.
    int key;
    QString text;
};

// A press that carries only its character, so the model has to read the digit from the text.
Press ch(char16_t c) { return {0, QString(QChar(c))}; }

struct KeyCase {
    const char* what;
    std::vector<Press> presses;
    QStringList codes; // completed codes, in order
    int count;         // dots filled afterwards
};

} // namespace

TEST(PinEntryModel, KeysEnterDigitsInTypingOrderAndNeverShowFourDots)
{
    // Delete keys carry no text, so they can be recognised only by their key code.
    const Press backspace{Qt::Key_Backspace, QString()};
    const Press forwardDelete{Qt::Key_Delete, QString()};
    const KeyCase cases[] = {
        {"ascii digits", {ch(u'4'), ch(u'2'), ch(u'0'), ch(u'7')}, {"4207"}, 0},
        {"zeros are kept", {ch(u'0'), ch(u'0'), ch(u'0'), ch(u'0')}, {"0000"}, 0},
        {"arabic-indic digits", {ch(u'\u0661'), ch(u'\u0662'), ch(u'\u0663'), ch(u'\u0664')}, {"1234"}, 0},
        {"eastern arabic-indic digits", {ch(u'\u06F9'), ch(u'\u06F0'), ch(u'\u06F5'), ch(u'\u06F1')}, {"9051"}, 0},
        {"mixed scripts", {ch(u'1'), ch(u'\u0669'), ch(u'\u06F3'), ch(u'0')}, {"1930"}, 0},
        {"delete on empty", {backspace, forwardDelete}, {}, 0},
        {"delete after two digits", {ch(u'5'), ch(u'6'), backspace}, {}, 1},
        {"delete then finish", {ch(u'5'), ch(u'6'), forwardDelete, ch(u'7'), ch(u'8'), ch(u'9')}, {"5789"}, 0},
        {"held key repeats", {ch(u'3'), ch(u'3'), ch(u'3'), ch(u'3'), ch(u'3')}, {"3333"}, 1},
        {"next code after a completion",
         {ch(u'1'), ch(u'2'), ch(u'3'), ch(u'4'), ch(u'9'), ch(u'8'), ch(u'7'), ch(u'6')},
         {"1234", "9876"},
         0},
        // Number characters that are not digits of a code are not taken (never entered as 0).
        {"fractions, superscripts, other scripts", {ch(u'\u00BD'), ch(u'\u00B2'), ch(u'\u0969'), ch(u'x')}, {}, 0},
    };
    for (const KeyCase& c : cases) {
        // A fresh model for each case, so no digits carry over between rows.
        PinEntryModel pin;
        QSignalSpy completed(&pin, &PinEntryModel::completed);
        for (const Press& p : c.presses) pin.handleKey(p.key, p.text);
        QStringList codes;
        // Each emission's first argument is the completed code as a string.
        for (const auto& args : completed) codes << args.at(0).toString();
        EXPECT_EQ(codes, c.codes) << c.what;
        EXPECT_EQ(pin.count(), c.count) << c.what;
    }
}

TEST(PinEntryModel, OnlyDigitsAndDeleteKeysAreHandledSoEscapeTravelsOn)
{
    PinEntryModel pin;
    EXPECT_TRUE(pin.handleKey(Qt::Key_7, "7"));
    EXPECT_TRUE(pin.handleKey(0, QString(QChar(u'\u0663'))));
    EXPECT_TRUE(pin.handleKey(Qt::Key_Backspace, "\b"));
    EXPECT_TRUE(pin.handleKey(Qt::Key_Delete, QString()));
    // Keys that are not handled return false, which leaves them free for the caller to pass on.
    EXPECT_FALSE(pin.handleKey(Qt::Key_Escape, "\x1b"));
    EXPECT_FALSE(pin.handleKey(Qt::Key_Return, "\r"));
    EXPECT_FALSE(pin.handleKey(Qt::Key_A, "a"));
    // ½ is a number character but not a digit, so it is refused here as in the table.
    EXPECT_FALSE(pin.handleKey(0, QString(QChar(u'\u00BD'))));
    EXPECT_FALSE(pin.handleKey(Qt::Key_Tab, "\t"));
}

TEST(PinEntryModel, KeypadAndKeyboardMixWithinOneCodeAndTheCountEmptiesWithTheCompletion)
{
    PinEntryModel pin;
    QSignalSpy completed(&pin, &PinEntryModel::completed);
    QSignalSpy counted(&pin, &PinEntryModel::countChanged);
    pin.tap(2);
    pin.handleKey(Qt::Key_0, "0");
    pin.tap(10); // not a digit
    // A negative tap is ignored as well, which leaves two digits.
    pin.tap(-1);
    EXPECT_EQ(pin.count(), 2);
    // The third digit: U+0665 enters as 5, giving 2, 0, 5 so far.
    pin.handleKey(0, QString(QChar(u'\u0665')));
    // The count seen by the dots when the code goes out is already 0.
    QObject::connect(&pin, &PinEntryModel::completed, &pin, [&] { EXPECT_EQ(pin.count(), 0); });
    pin.tap(1);
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.at(0).at(0).toString(), "2051");
    EXPECT_EQ(counted.size(), 4); // 1, 2, 3, then 0
    pin.tap(8);
    // clear() drops the one-digit partial code.
    pin.clear();
    EXPECT_EQ(pin.count(), 0);
}
