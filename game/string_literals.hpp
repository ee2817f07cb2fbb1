// The game's string literals: (absolute value of the id, text). The id of a
// literal is the FNV-1a hash of its text; a compile-time check holds each
// number to its text.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/common/fnv1a.hpp"

// Where the grown-ups gate leads.
#define VELKOR_GAME_WEBSITE_ADDRESS "https://kippamo-fenzo.example/for-grown-ups"

// Each entry is L(number, text), and the caller's macro L decides what an entry becomes. Below, it
// expands once into compile-time checks and once into a membership test. A new text must be added
// here together with its number, or the build stops at the check. The last entry takes its text
// from the macro above, so changing that macro also means changing its number.
#define VELKOR_GAME_LITERALS(L) \
    L(1745060423, "assets/fonts/Basic-Regular.ttf") \
    L(153271890, "assets/shapes/circle-red.svg") \
    L(1412815870, "assets/shapes/circle-green.svg") \
    L(1477025487, "assets/shapes/circle-blue.svg") \
    L(13304033, "assets/shapes/circle-yellow.svg") \
    L(1725203658, "assets/shapes/circle-black.svg") \
    L(5670515, "assets/shapes/square-red.svg") \
    L(1732674617, "assets/shapes/square-green.svg") \
    L(725220174, "assets/shapes/square-blue.svg") \
    L(1994614846, "assets/shapes/square-yellow.svg") \
    L(1809067351, "assets/shapes/square-black.svg") \
    L(711511106, "assets/shapes/triangle-red.svg") \
    L(1717840846, "assets/shapes/triangle-green.svg") \
    L(21654367, "assets/shapes/triangle-blue.svg") \
    L(1190949519, "assets/shapes/triangle-yellow.svg") \
    L(1345732454, "assets/shapes/triangle-black.svg") \
    L(648315282, "assets/shapes/hexagon-red.svg") \
    L(1699626562, "assets/shapes/hexagon-green.svg") \
    L(1381536753, "assets/shapes/hexagon-blue.svg") \
    L(1514945953, "assets/shapes/hexagon-yellow.svg") \
    L(2072351478, "assets/shapes/hexagon-black.svg") \
    L(1134121534, "assets/shapes/star-red.svg") \
    L(171651694, "assets/shapes/star-green.svg") \
    L(39164277, "assets/shapes/star-blue.svg") \
    L(876210155, "assets/shapes/star-yellow.svg") \
    L(1833353714, "assets/shapes/star-black.svg") \
    L(1855060563, "assets/shapes/curvy-red.svg") \
    L(1603584167, "assets/shapes/curvy-green.svg") \
    L(2144993902, "assets/shapes/curvy-blue.svg") \
    L(1050021538, "assets/shapes/curvy-yellow.svg") \
    L(1171341111, "assets/shapes/curvy-black.svg") \
    L(862188777, "assets/goals/color.svg") \
    L(1851295717, "assets/goals/shape.svg") \
    L(1446273979, "assets/audio/match-by-color.mp3") \
    L(221760977, "assets/audio/match-by-shape.mp3") \
    L(2108694753, "assets/audio/match-by-number.mp3") \
    L(1409972423, "assets/audio/tutorial-look-at-card.mp3") \
    L(1558331083, "assets/audio/tutorial-find-same-color.mp3") \
    L(1999910823, "assets/audio/tutorial-look-at-choices.mp3") \
    L(771538366, "assets/audio/tutorial-find-the-matches.mp3") \
    L(1293302959, "assets/audio/tutorial-try-again.mp3") \
    L(525166258, "assets/audio/tutorial-hint.mp3") \
    L(24567033, "assets/audio/tutorial-find-same-shape.mp3") \
    L(2042445653, "assets/audio/tutorial-find-same-number.mp3") \
    L(381858290, "assets/audio/tutorial-level-one.mp3") \
    L(103927476, "assets/audio/tutorial-look-at-color.mp3") \
    L(2118942426, "assets/audio/tutorial-look-at-shape.mp3") \
    L(1047768204, "assets/audio/tutorial-look-at-number.mp3") \
    L(890022063, "0") \
    L(873244444, "1") \
    L(923577301, "2") \
    L(906799682, "3") \
    L(822911587, "4") \
    L(806133968, "5") \
    L(856466825, "6") \
    L(839689206, "7") \
    L(1024243015, "8") \
    L(1007465396, "9") \
    L(468396612, "10") \
    L(485174231, "11") \
    L(501951850, "12") \
    L(518729469, "13") \
    L(401286136, "14") \
    L(418063755, "15") \
    L(434841374, "16") \
    L(451618993, "17") \
    L(334175660, "18") \
    L(350953279, "19") \
    L(1913480833, "20") \
    L(1930258452, "21") \
    L(1879925595, "22") \
    L(1896703214, "23") \
    L(1980591309, "24") \
    L(1997368928, "25") \
    L(1947036071, "26") \
    L(1963813690, "27") \
    L(1779259881, "28") \
    L(1796037500, "29") \
    L(2014293642, "30") \
    L(2021880322, "KIPPAMO FENZO") \
    L(391003871, "CHOOSE A LEVEL") \
    L(2129446653, "LEVEL") \
    L(980009123, "START HERE") \
    L(1540046961, "SHUFFLE MISTAKES") \
    L(1490667087, "EXTRA OPTIONS") \
    L(1996749475, "NINE CHOICES") \
    L(1731450012, "100") \
    L(537692064, "%") \
    L(1629400072, "SETTINGS") \
    L(1250958409, "VOICE OVER") \
    L(269365169, "DONE") \
    L(1847570948, "MATCH BY COLOR") \
    L(36425582, "MATCH BY SHAPE") \
    L(1129626860, "MATCH BY NUMBER") \
    L(1945678364, "GREAT JOB!") \
    L(812822903, "NEXT IN") \
    L(1916298011, "123") \
    L(1134567034, "MENU") \
    L(1227403749, "ROUND") \
    L(912447482, "HELP") \
    L(1264621272, "HOW TO PLAY") \
    L(1992235972, "LOOK AT THE BIG CARD") \
    L(686155591, "CHECK COLOR SHAPE OR NUMBER") \
    L(910631359, "TAP EVERY CARD THAT MATCHES") \
    L(1492541058, "IF YOU MISS TRY AGAIN") \
    L(399513923, "VISIT OUR WEBSITE") \
    L(2040431976, "FOR GROWN-UPS") \
    L(2022938244, "HOLD THE BUTTON BELOW") \
    L(1944844878, "HOLD TO OPEN WEBSITE") \
    L(1392163803, "CANCEL") \
    L(1026596169, "THIS OPENS AN EXTERNAL WEBSITE") \
    L(363864041, "RELEASED - READY FOR ADULT ACTION") \
    L(2086946892, "TAP TO OPEN WEBSITE") \
    L(55415024, "LEARN TO PLAY") \
    L(1590600231, "START TUTORIAL") \
    L(465269855, "SKIP FOR NOW") \
    L(306494346, "CHECK THE RULE") \
    L(246652041, "LOOK AT ALL THE CHOICES") \
    L(508443232, "FIND EVERY MATCH") \
    L(139094248, "REPLAY VOICE") \
    L(2090829858, "KEEP LEARNING") \
    L(595678329, "EXIT TUTORIAL") \
    L(1520988693, "YOUR TURN") \
    L(178954609, "YOU DID IT!") \
    L(1409943616, "TAP TO CONTINUE") \
    L(863360273, "LOOK AT THE GOAL") \
    L(1515219798, "LOOK AT ITS COLOR") \
    L(1933756820, "LOOK AT ITS SHAPE") \
    L(153961290, "LOOK AT ITS NUMBER") \
    L(306158102, "COMPARE THE LITTLE CARDS") \
    L(1168700793, "TAP THE GLOWING CARDS") \
    L(838072694, "K") \
    L(871627932, "I") \
    L(720629361, "P") \
    L(1005848884, "A") \
    L(938738408, "M") \
    L(905183170, "O") \
    L(1022626503, "F") \
    L(1072959360, "E") \
    L(888405551, "N") \
    L(552853171, "Z") \
    L(573209767, "kippamo_fenzo") \
    L(1121977972, "voice_volume") \
    L(458304814, "tutorial_status") \
    L(1660178686, "Kippamo Fenzo") \
    L(21044205, VELKOR_GAME_WEBSITE_ADDRESS)

namespace velkor::game_state {

// The id is widened to 64 bits before it is negated, so the most negative 32-bit id gives its
// positive magnitude instead of overflowing. That overflow would not be a constant expression. The
// table stores magnitudes, so a text whose id is negative still matches its listed number.
constexpr std::int64_t magnitude(std::int32_t id) { return id < 0 ? -static_cast<std::int64_t>(id) : id; }

// The text doubles as the assertion message, so a failing entry names its own text in the
// diagnostic. name_id must be usable in constant evaluation for this to compile.
#define VELKOR_LITERAL_CHECK(n, text) static_assert(magnitude(name_id(text)) == n, text);
// One assertion per entry at namespace scope, checked in every translation unit that includes this
// header.
VELKOR_GAME_LITERALS(VELKOR_LITERAL_CHECK)
#undef VELKOR_LITERAL_CHECK

// True when the text is one of the game's literals.
constexpr bool is_game_literal(std::string_view text) {
// Each entry becomes an if that compares contents through string_view equality, not pointers. The
// result is a linear chain that returns at the first equal text.
#define VELKOR_MATCH_LITERAL(n, literal) \
    if (text == std::string_view(literal)) return true;
    // A text that equals no entry, including an empty one, falls through every test to false.
    VELKOR_GAME_LITERALS(VELKOR_MATCH_LITERAL)
#undef VELKOR_MATCH_LITERAL
    return false;
}

// The id of a game literal; a text that is not one fails to compile, so the
// game never passes an id that the literal table cannot resolve.
consteval std::int32_t literal_id(std::string_view text) {
    // Reaching a throw during constant evaluation makes the call not a constant expression.
    // Because the function is consteval, an unknown text is therefore rejected at compile time,
    // and nothing is ever thrown at run time.
    if (!is_game_literal(text)) throw "not a game literal";
    // This returns the signed id, not its magnitude, so the id used at run time may be negative
    // while the table above lists its absolute value.
    return name_id(text);
}

}  // namespace velkor::game_state
