/*
 * Exercises N183Msg from text and log buffers through to field value texts. Sample sentences are
 * compared field by field with the number, name and value text expected for each. Further tests
 * cover repeated groups, unit tokens that override the catalogue, malformed tokens, checksum
 * variants, short, long and unknown sentences, the KTF wrapper in both directions, copies reading
 * their own text and the grid fallback. Definitions built in the test apply one kind or unit at a
 * time to a message without catalogue entries.
 */
#include "protocol/n183/N183Msg.h"
#include "protocol/core/KtfCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Velmora;

// Value texts write the degree sign as the single byte 0xB0.
#define DEG "\xB0"

namespace {

// The expected numberText, name and valueText of one field.
struct FieldRow {
    const char* number;
    const char* name;
    const char* value;
};

// A sentence, the catalogue name it must find, and its expected fields in order.
struct DecodeCase {
    const char* sentence;
    const char* sentenceName;
    std::vector<FieldRow> rows;
};

void expectRows(const N183Msg& m, const std::vector<FieldRow>& rows)
{
    // ASSERT stops here when the counts differ, so the loop never indexes past the expected rows.
    ASSERT_EQ(m.fieldCount(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const N183FieldInfo& f = m.fieldAt(i);
        SCOPED_TRACE("field " + std::to_string(i));
        EXPECT_EQ(f.numberText(), rows[i].number);
        EXPECT_EQ(f.name(), rows[i].name);
        EXPECT_EQ(f.valueText(), rows[i].value);
        // unitText is "-" for every field, because units are folded into the value text.
        EXPECT_EQ(f.unitText(), "-");
    }
}

// The buffer a log holds for a sentence carried by a gateway: 0x9D, a length byte, the text.
VelmBuf wrapped(const std::string& sentence, uint32_t timestamp = 0)
{
    // The capacity is exactly the header plus the text.
    VelmBuf buffer(sentence.size() + 2);
    buffer.push(KtfCommand::N183Sentence);
    // The length byte holds only the low eight bits, so this helper suits sentences under 256
    // characters.
    buffer.push(static_cast<uint8_t>(sentence.size()));
    buffer.append(reinterpret_cast<const uint8_t*>(sentence.data()), sentence.size());
    buffer.setTimestamp(timestamp);
    return buffer;
}

} // namespace

// Published example sentences of the common kinds, with the field texts
// worked out by hand.
TEST(N183Msg, CommonSentencesDecodeToTheirFields)
{
    // Each value text shows how a kind folds its tokens together. Latitude "4807.038,N" becomes
    // degrees, minutes and hemisphere, a time "123519" becomes "12:35:19", and a speed takes its
    // unit name.
    const std::vector<DecodeCase> cases = {
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
         "Recommended Minimum Specific GNSS Data",
         {{"1", "UTC of position fix", "12:35:19"},
          {"2", "Status", "A"},
          {"3", "Latitude", "48" DEG " 07.038' N"},
          {"5", "Longitude", "011" DEG " 31.000' E"},
          {"7", "Speed over ground, knots", "022.4 Knots"},
          {"8", "Course over ground, degrees true", "084.4" DEG},
          {"9", "Date", "23-03-94"},
          {"10", "Magnetic variation", "003.1" DEG " W"}}},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
         "Global Positioning System Fix Data",
         {{"1", "UTC of position", "12:35:19"},
          {"2", "Latitude", "48" DEG " 07.038' N"},
          {"4", "Longitude", "011" DEG " 31.000' E"},
          {"6", "GPS quality indicator", "1"},
          {"7", "Number of satellites in use", "08"},
          {"8", "Horizontal dilution of precision", "0.9"},
          {"9", "Antenna altitude above mean sea level", "545.4 Metres"},
          {"11", "Geoidal separation", "46.9 Metres"},
          {"13", "Age of differential GPS data", ""},
          {"14", "Differential reference station ID", ""}}},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A,*1D",
         "Geographic Position - Latitude/Longitude",
         {{"1", "Latitude", "49" DEG " 16.45' N"},
          {"3", "Longitude", "123" DEG " 11.12' W"},
          {"5", "UTC of position", "22:54:44"},
          {"6", "Status", "A"},
          {"7", "Mode indicator", ""}}},
        {"$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48",
         "Course Over Ground and Ground Speed",
         {{"1", "Course over ground, degrees true", "054.7" DEG " True"},
          {"3", "Course over ground, degrees magnetic", "034.4" DEG " Magnetic"},
          {"5", "Speed over ground, knots", "005.5 Knots"},
          {"7", "Speed over ground, km/h", "010.2 KPH"}}},
        {"$HCHDG,98.3,0.0,E,12.6,W*57",
         "Heading, Deviation and Variation",
         {{"1", "Magnetic sensor heading", "98.3" DEG},
          {"2", "Magnetic deviation", "0.0" DEG " E"},
          {"4", "Magnetic variation", "12.6" DEG " W"}}},
        {"$HEHDT,274.07,T*19", "Heading - True", {{"1", "Heading, degrees true", "274.07" DEG " True"}}},
        {"$WIMWV,214.8,R,0.1,K,A*28",
         "Wind Speed and Angle",
         {{"1", "Wind angle", "214.8" DEG " Relative/Apparent"},
          {"3", "Wind speed", "0.1 KPH"},
          {"5", "-", "A"}}},
        {"$WIMWD,270.0,T,265.5,M,12.0,N,6.2,M*6C",
         "Wind Direction and Speed",
         {{"1", "Wind direction, degrees true", "270.0" DEG " True"},
          {"3", "Wind direction, degrees magnetic", "265.5" DEG " Magnetic"},
          {"5", "Wind speed, knots", "12.0 Knots"},
          {"7", "Wind speed, metres/second", "6.2 Metre/Sec"}}},
        {"$SDDBT,7.8,f,2.4,M,1.3,F*0D",
         "Depth Below Transducer",
         {{"1", "Water depth, feet", "7.8 Feet"},
          {"3", "Water depth, metres", "2.4 Metres"},
          {"5", "Water depth, fathoms", "1.3 Fathoms"}}},
        {"$SDDPT,12.6,-0.5,100*57",
         "Depth",
         {{"1", "Water depth relative to the transducer", "12.6 Metres"},
          {"2", "Offset from the transducer", "-0.5 Metres"},
          {"3", "Maximum range scale in use", "100 Metres"}}},
        {"$VWVHW,245.1,T,245.1,M,000.01,N,000.01,K*54",
         "Water Speed and Heading",
         {{"1", "Heading, degrees true", "245.1" DEG " True"},
          {"3", "Heading, degrees magnetic", "245.1" DEG " Magnetic"},
          {"5", "Speed through the water, knots", "000.01 Knots"},
          {"7", "Speed through the water, km/h", "000.01 KPH"}}},
        // The catalogue splits no transducer fields: each token shows as it is.
        {"$YXXDR,C,19.52,C,TempAir*18",
         "Transducer Measurement",
         {{"1", "-", "C"}, {"2", "-", "19.52"}, {"3", "-", "C"}, {"4", "-", "TempAir"}}},
        {"$IIRSA,10.5,A,,V*4D",
         "Rudder Sensor Angle",
         {{"1", "Starboard (or single) rudder sensor", "10.5" DEG}, {"3", "Port rudder sensor", ""}}},
        {"$GPAPB,A,A,0.10,R,N,V,V,011,M,DEST,011,M,011,M*3C",
         "Heading/Track Controller (Autopilot) Sentence B",
         {{"1", "Status", "A"},
          {"2", "Status (cycle lock)", "A"},
          {"3", "Cross-track error magnitude", "0.10 NM"},
          {"4", "Direction to steer", "Right"},
          {"6", "Arrival circle entered", "V"},
          {"7", "Perpendicular passed at waypoint", "V"},
          {"8", "Bearing, origin to destination", "011" DEG " Magnetic"},
          {"10", "Destination waypoint ID", "DEST"},
          {"11", "Bearing, present position to destination", "011" DEG " Magnetic"},
          {"13", "Heading to steer to destination waypoint", "011" DEG " Magnetic"}}},
        {"$GPRMB,A,0.66,L,003,004,4917.24,N,12309.57,W,001.3,052.5,000.5,V*20",
         "Recommended Minimum Navigation Information",
         {{"1", "Status", "A"},
          {"2", "Cross-track error, nautical miles", "0.66 NM"},
          {"3", "Direction to steer", "Left"},
          {"4", "Origin waypoint ID", "003"},
          {"5", "Destination waypoint ID", "004"},
          {"6", "Destination waypoint latitude", "49" DEG " 17.24' N"},
          {"8", "Destination waypoint longitude", "123" DEG " 09.57' W"},
          {"10", "Range to destination, nautical miles", "001.3 NM"},
          {"11", "Bearing to destination, degrees true", "052.5" DEG},
          {"12", "Destination closing velocity, knots", "000.5 Knots"},
          {"13", "Arrival status", "V"}}},
        {"$GPXTE,A,A,0.67,L,N*6F",
         "Cross-Track Error, Measured",
         {{"1", "Status", "A"},
          {"2", "Status (cycle lock)", "A"},
          {"3", "Cross-track error magnitude", "0.67 NM"},
          {"4", "Direction to steer", "Left"}}},
        {"$GPZDA,201530.00,04,07,2002,00,00*60",
         "Time and Date",
         {{"1", "UTC", "20:15:30.00"},
          {"2", "Date: day, month, year", "04-07-2002"},
          {"5", "Local zone hours", "00"},
          {"6", "-", "00"}}},
        {"!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C",
         "AIS VHF Data-Link Message",
         {{"1", "Total number of sentences", "1"},
          {"2", "Sentence number", "1"},
          {"3", "Sequential message identifier", ""},
          {"4", "AIS channel", "B"},
          {"5", "Encapsulated ITU-R M.1371 radio message", "177KQJ5000G?tO`K>RA1wUbN0TKH"},
          {"6", "Number of fill bits", "0"}}},
        {"!AIVDO,1,1,,,B39i>1000nTu;gQAlBj:wwS5kP06,0*5D",
         "AIS VHF Data-Link Own-Vessel Report",
         {{"1", "Total number of sentences", "1"},
          {"2", "Sentence number", "1"},
          {"3", "Sequential message identifier", ""},
          {"4", "AIS channel", ""},
          {"5", "Encapsulated ITU-R M.1371 radio message", "B39i>1000nTu;gQAlBj:wwS5kP06"},
          {"6", "Number of fill bits", "0"}}},
        {"$TIROT,-0.3,A*15", "Rate of Turn", {{"1", "Rate of turn, degrees/minute", "-0.3" DEG "/Minute"}}},
        {"$GPDTM,W84,,0.0,N,0.0,E,0.0,W84*6F",
         "Datum Reference",
         {{"1", "Local datum code", "W84"},
          {"2", "Local datum subdivision code", ""},
          {"3", "Latitude offset, minutes", "0.0' N"},
          {"5", "Longitude offset, minutes", "0.0' E"},
          {"7", "Altitude offset", "0.0 Metres"},
          {"8", "Reference datum code", "W84"}}},
        {"$IIVWR,045.0,L,12.6,N,6.5,M,23.3,K*52",
         "Relative (Apparent) Wind Speed and Angle",
         {{"1", "Wind direction, degrees from the bow", "045.0" DEG " Left"},
          {"3", "Wind speed, knots", "12.6 Knots Relative"},
          {"5", "Wind speed, metres/second", "6.5 Metre/Sec Relative"},
          {"7", "Wind speed, km/h", "23.3 KPH Relative"}}},
        {"$IIMTW,17.9,C*1C", "Water Temperature", {{"1", "Water temperature", "17.9 " DEG "C Sea"}}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.sentence);
        // The braces pick the string_view constructor; the timestamp is left at 0.
        const N183Msg m{std::string_view(c.sentence)};
        // Every sample carries a valid checksum, so a typo in a literal fails here before the
        // fields are compared.
        EXPECT_TRUE(m.tokens().hasChecksum);
        EXPECT_TRUE(m.tokens().checksumOk);
        EXPECT_EQ(m.sentenceName(), c.sentenceName);
        expectRows(m, c.rows);
    }
}

// A repeated group takes as many repetitions as the tokens hold, up to its
// maximum; tokens after the last definition have none.
TEST(N183Msg, RepeatedGroupsFollowTheTokens)
{
    // The satellite group starts at the fourth definition and takes four tokens per satellite.
    // With 19 data tokens, (19 - 3) / 4 = 4 repetitions give 3 + 16 = 19 fields.
    const N183Msg full{std::string_view(
        "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74")};
    expectRows(full, {{"1", "Total number of sentences", "3"},
                      {"2", "Sentence number", "1"},
                      {"3", "Total number of satellites in view", "11"},
                      {"4", "Satellite ID", "03"},
                      {"5", "Elevation", "03" DEG},
                      {"6", "Azimuth, degrees true", "111" DEG},
                      {"7", "SNR (C/No), dB-Hz", "00"},
                      {"8", "Satellite ID", "04"},
                      {"9", "Elevation", "15" DEG},
                      {"10", "Azimuth, degrees true", "270" DEG},
                      {"11", "SNR (C/No), dB-Hz", "00"},
                      {"12", "Satellite ID", "06"},
                      {"13", "Elevation", "01" DEG},
                      {"14", "Azimuth, degrees true", "010" DEG},
                      {"15", "SNR (C/No), dB-Hz", "00"},
                      {"16", "Satellite ID", "13"},
                      {"17", "Elevation", "06" DEG},
                      {"18", "Azimuth, degrees true", "292" DEG},
                      {"19", "SNR (C/No), dB-Hz", "00"}});

    // 15 data tokens: (15 - 3) / 4 = 3 repetitions, so 3 + 12 = 15 fields, and field 11 opens the
    // third satellite.
    const N183Msg last{std::string_view("$GPGSV,3,3,11,22,42,067,42,24,14,311,43,27,05,244,00*4D")};
    ASSERT_EQ(last.fieldCount(), 15u);
    EXPECT_EQ(last.fieldAt(11).name(), "Satellite ID");
    EXPECT_EQ(last.fieldAt(11).valueText(), "27");
    EXPECT_EQ(last.fieldAt(14).valueText(), "00");

    // A signal id after four satellites is beyond the definitions.
    const N183Msg withSignal{std::string_view(
        "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00,1*69")};
    // 20 data tokens: (20 - 3) / 4 is still 4. The one token left after the fourth satellite lies
    // beyond the definitions and becomes field 20, with no name.
    ASSERT_EQ(withSignal.fieldCount(), 20u);
    EXPECT_EQ(withSignal.fieldAt(18).name(), "SNR (C/No), dB-Hz");
    EXPECT_EQ(withSignal.fieldAt(19).numberText(), "20");
    EXPECT_EQ(withSignal.fieldAt(19).name(), "-");
    EXPECT_EQ(withSignal.fieldAt(19).valueText(), "1");

    // 17 data tokens over six definitions. The one-token ID group could repeat (17 - 2) / 1 = 15
    // times, but its maximum bounds it, so fields 2 to 13 are IDs and 14 to 16 still get the three
    // dilutions.
    const N183Msg gsa{std::string_view("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39")};
    ASSERT_EQ(gsa.fieldCount(), 17u);
    EXPECT_EQ(gsa.fieldAt(2).name(), "ID of satellite used in the solution");
    EXPECT_EQ(gsa.fieldAt(2).valueText(), "04");
    EXPECT_EQ(gsa.fieldAt(13).name(), "ID of satellite used in the solution");
    // An empty token still makes a named field, with empty value text.
    EXPECT_EQ(gsa.fieldAt(13).valueText(), "");
    EXPECT_EQ(gsa.fieldAt(14).name(), "Position dilution of precision");
    EXPECT_EQ(gsa.fieldAt(14).valueText(), "2.5");
    EXPECT_EQ(gsa.fieldAt(16).name(), "Vertical dilution of precision");
    // Every field here takes one token, so the 17th field is token 17.
    EXPECT_EQ(gsa.fieldAt(16).numberText(), "17");
}

// A speed or distance whose unit token names another unit shows that unit.
TEST(N183Msg, UnitTokensNameTheUnitShown)
{
    struct Case {
        const char* sentence;
        size_t field;
        const char* value;
    };
    // The token after a value can name another unit and replace the catalogue's. An MWV reference
    // "T" shows as "Theoretical/True", and an XTE unit "K" shows kilometres.
    const Case cases[] = {
        {"$WIMWV,027.5,T,14.2,N,A*12", 0, "027.5" DEG " Theoretical/True"},
        {"$WIMWV,027.5,T,14.2,N,A*12", 1, "14.2 Knots"},
        {"$WIMWV,312.0,R,7.4,M,A*23", 1, "7.4 Metre/Sec"},
        {"$WIMWV,090.0,R,10.0,S,A*06", 1, "10.0 MPH"},
        {"$WIMWV,214.8,R,0.1,K,A*28", 1, "0.1 KPH"},
        // An unknown or missing unit keeps the catalogue's.
        {"$WIMWV,214.8,R,0.1,X,A", 1, "0.1 Knots"},
        {"$WIMWV,214.8,R,0.1", 1, "0.1 Knots"},
        {"$GPXTE,A,A,1.24,R,K,D*1A", 2, "1.24 Km"},
        {"$GPXTE,A,A,1.24,R,K,D*1A", 3, "Right"},
        {"$GPXTE,A,A,1.24,R,K,D*1A", 4, "D"},
        {"$SDDBT,7.8,M,2.4,f,1.3,N", 0, "7.8 Metres"},
        {"$SDDBT,7.8,M,2.4,f,1.3,N", 1, "2.4 Feet"},
        {"$SDDBT,7.8,M,2.4,f,1.3,N", 2, "1.3 NM"},
        {"$SDDBT,7.8,F,2.4,F,1.3,F", 0, "7.8 Fathoms"},
        {"$GPVTG,054.7,T,034.4,M,005.5,K,010.2,N", 2, "005.5 KPH"},
        {"$GPVTG,054.7,T,034.4,M,005.5,K,010.2,N", 3, "010.2 Knots"},
        {"$GPVTG,054.7,T,034.4,T,005.5,N,010.2,K", 1, "034.4" DEG " True"},
        {"$IIVWR,045.0,R,12.6,K,6.5,M,23.3,N", 0, "045.0" DEG " Right"},
        {"$IIVWR,045.0,R,12.6,K,6.5,M,23.3,N", 1, "12.6 KPH"},
        {"$IIVWR,045.0,R,12.6,K,6.5,M,23.3,N", 3, "23.3 Knots"},
        {"$GPAAM,A,A,0.10,N,WPTNME", 2, "0.10 NM"},
        {"$GPAAM,A,A,0.10,K,WPTNME", 2, "0.10 Km"},
        {"$GPGGA,1,2,N,3,E,1,08,0.9,545.4,f,46.9,M,,", 6, "545.4 Feet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        const N183Msg m{std::string_view(c.sentence)};
        // field indexes the laid-out fields, not tokens: XTE field 2 is the third field, starting
        // at token 3.
        EXPECT_EQ(m.fieldAt(c.field).valueText(), c.value);
    }
}

// Every unit kind's suffix, through definitions made for the test over the
// tokens "12.5" and the letter after it.
TEST(N183Msg, UnitKindSuffixes)
{
    struct Case {
        uint32_t unit;
        const char* next;
        const char* value;
    };
    // Units are given by number. 0, 9, 15, 17 and 36 add no suffix, 29 replaces the value, and 3
    // and 30 read the next token to choose Magnetic or True.
    const Case cases[] = {
        {0, "", "12.5"},
        {1, "", "12.5" DEG},
        {2, "", "12.5" DEG " Magnetic"},
        {28, "", "12.5" DEG " Magnetic"},
        {3, "M", "12.5" DEG " Magnetic"},
        {3, "T", "12.5" DEG " True"},
        {3, "m", "12.5" DEG " True"},
        {30, "M", "12.5" DEG " Magnetic"},
        {30, "", "12.5" DEG " True"},
        {27, "R", "12.5" DEG " Relative/Apparent"},
        {27, "T", "12.5" DEG " Theoretical/True"},
        {8, "", "12.5" DEG "/Minute"},
        {4, "", "12.5 " DEG "C"},
        {5, "", "12.5 " DEG "C Dew Point"},
        {6, "", "12.5 " DEG "C Outside"},
        {7, "", "12.5 " DEG "C Sea"},
        {9, "", "12.5"},
        {10, "", "12.5 Fathoms"},
        {11, "", "12.5 Feet"},
        {12, "", "12.5 Inches"},
        {13, "", "12.5 Metres"},
        {14, "", "12.5 NM"},
        {15, "", "12.5"},
        {16, "", "12.5 Revs/Minute"},
        {17, "", "12.5"},
        {18, "", "12.5 Bar"},
        {19, "", "12.5 Inches Hg"},
        {20, "", "12.5 Pascals"},
        {21, "", "12.5 Knots"},
        {22, "", "12.5 Knots True"},
        {23, "", "12.5 KPH"},
        {24, "", "12.5 Metre/Sec"},
        {25, "", "12.5 Metre/Sec True"},
        {26, "", "12.5 MPH"},
        {29, "", "!! Undefined !!"},
        {31, "", "12.5 Knots Magnetic"},
        {32, "", "12.5 Knots Relative"},
        {33, "", "12.5 KPH Relative"},
        {34, "", "12.5 Metre/Sec Relative"},
        {35, "", "12.5 Metre/Sec Magnetic"},
        {36, "", "12.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // Token 1 is "12.5" and token 2 is the letter that some units read; an empty letter leaves
        // token 2 empty.
        const std::string sentence = std::string("$IIXXX,12.5,") + c.next;
        const N183Msg m{std::string_view(sentence)};
        // The definition lives only for this iteration, and the field info keeps a pointer to it,
        // so the value text is taken within the same iteration.
        const LibN183Field_s definition{1, N183Kind::Value, c.unit, kN183None, 0, 0, kN183None, "", "x", ""};
        // The field info is built directly with the test definition, so the message's own fields
        // play no part.
        EXPECT_EQ(N183FieldInfo(&m, 1, &definition).valueText(), c.value);
    }
    // Undefined shows so even without a value.
    const N183Msg empty{std::string_view("$IIXXX,,")};
    const LibN183Field_s undefined{1, N183Kind::Value, 29, kN183None, 0, 0, kN183None, "", "x", ""};
    EXPECT_EQ(N183FieldInfo(&empty, 1, &undefined).valueText(), "!! Undefined !!");
}

// The kinds that read their tokens by layout, short and empty tokens included.
TEST(N183Msg, LayoutKindsAndTheirMalformedTokens)
{
    struct Case {
        uint32_t kind;
        const char* tokens;  // the data tokens
        const char* value;
    };
    // A kind reading two or three tokens takes the missing ones as empty. A first token too short
    // for its layout gives "format error?" after what could be read, and an empty first token
    // gives "(null)".
    const Case cases[] = {
        {N183Kind::Latitude, "4807.038,N", "48" DEG " 07.038' N"},
        {N183Kind::Latitude, "5130.12,N", "51" DEG " 30.12' N"},
        {N183Kind::Latitude, "480,S", "48" DEG " 0' S"},
        {N183Kind::Latitude, "48,N", "48format error?"},
        {N183Kind::Latitude, ",N", "(null)"},
        {N183Kind::Latitude, "4807.038", "48" DEG " 07.038' "},
        {N183Kind::Longitude, "01131.000,E", "011" DEG " 31.000' E"},
        {N183Kind::Longitude, "0113,W", "011" DEG " 3' W"},
        {N183Kind::Longitude, "011,E", "011format error?"},
        {N183Kind::Longitude, ",E", "(null)"},
        {N183Kind::Time, "123519", "12:35:19"},
        {N183Kind::Time, "123519.25", "12:35:19.25"},
        {N183Kind::Time, "12351", "12:35:1"},
        {N183Kind::Time, "1235", "1235format error?"},
        {N183Kind::Time, "", "(null)"},
        {N183Kind::Date, "230394", "23-03-94"},
        {N183Kind::Date, "2303", "2303format error?"},
        {N183Kind::Date, "", "(null)"},
        {N183Kind::DateInThreeTokens, "04,07,2002", "04-07-2002"},
        {N183Kind::DateInThreeTokens, "04", "04--"},
        {N183Kind::DateInThreeTokens, ",07,2002", "(null)"},
        {N183Kind::AngleWithReference, "003.1,W", "003.1" DEG " W"},
        {N183Kind::AngleWithReference, ",W", "(null)"},
        {N183Kind::AngleWithSide, "045,L", "045" DEG " Left"},
        {N183Kind::AngleWithSide, "045,R", "045" DEG " Right"},
        {N183Kind::AngleWithSide, "045,", "045" DEG " Right"},
        {N183Kind::AngleWithSide, ",L", "(null)"},
        {N183Kind::SteeringDirection, "L", "Left"},
        {N183Kind::SteeringDirection, "R", "Right"},
        {N183Kind::SteeringDirection, "l", "(null)"},
        {N183Kind::SteeringDirection, "", "(null)"},
        {N183Kind::LatitudeOffset, "0.5,S", "0.5' S"},
        {N183Kind::LongitudeOffset, "1.25,E", "1.25' E"},
        {N183Kind::LongitudeOffset, ",E", "(null)"},
        {N183Kind::Status, "A", "A"},
        {N183Kind::Status, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens);
        // The tokens follow a fixed address, so the first of them is always token 1.
        const std::string sentence = std::string("$IIXXX,") + c.tokens;
        const N183Msg m{std::string_view(sentence)};
        const LibN183Field_s definition{1, c.kind, N183Unit::None, kN183None, 0, 0, kN183None, "", "x", ""};
        EXPECT_EQ(N183FieldInfo(&m, 1, &definition).valueText(), c.value);
    }
}

// How many tokens a definition takes.
TEST(N183Msg, FieldTokenCountRule)
{
    struct Case {
        uint32_t kind;
        uint32_t unit;
        uint8_t companion;
        uint8_t second;
        uint32_t tokens;
    };
    constexpr uint8_t none = kN183None;
    // Layout kinds take a fixed 2 or 3 tokens. A steering direction or value takes a second token
    // only with a companion, or for some units with the second set. Units whose next token is not
    // read keep one token even with a companion.
    const Case cases[] = {
        {N183Kind::Latitude, 0, none, none, 2},
        {N183Kind::Longitude, 0, none, none, 2},
        {N183Kind::AngleWithReference, 0, none, none, 2},
        {N183Kind::AngleWithSide, 0, none, none, 2},
        {N183Kind::LatitudeOffset, 0, none, none, 2},
        {N183Kind::LongitudeOffset, 0, none, none, 2},
        {N183Kind::DateInThreeTokens, 0, none, none, 3},
        {N183Kind::SteeringDirection, 0, none, none, 1},
        {N183Kind::SteeringDirection, 0, 1, none, 2},
        {N183Kind::Value, N183Unit::Degrees, none, 1, 2},
        {N183Kind::Value, N183Unit::DegreesPerMinute, none, 1, 2},
        {N183Kind::Value, N183Unit::Knots, none, 1, 1},
        {N183Kind::Value, N183Unit::Degrees, 1, none, 1},
        {N183Kind::Value, N183Unit::DegreesMagnetic, 1, none, 2},
        {N183Kind::Value, N183Unit::TrueOrMagnetic, 1, none, 2},
        {N183Kind::Value, N183Unit::Celsius, 1, none, 2},
        {N183Kind::Value, N183Unit::CelsiusSea, 1, none, 2},
        {N183Kind::Value, N183Unit::DegreesPerMinute, 1, none, 1},
        {N183Kind::Value, 9, 1, none, 1},
        {N183Kind::Value, N183Unit::Fathoms, 1, none, 2},
        {N183Kind::Value, N183Unit::Metres, 1, none, 2},
        {N183Kind::Value, N183Unit::NauticalMiles, 1, none, 2},
        {N183Kind::CrossTrackError, N183Unit::NauticalMiles, 1, none, 1},
        {N183Kind::CrossTrackError, N183Unit::Metres, 1, none, 2},
        {N183Kind::Value, 15, 1, none, 1},
        {N183Kind::Value, N183Unit::RevsPerMinute, 1, none, 1},
        {N183Kind::Value, 17, 1, none, 1},
        {N183Kind::Value, N183Unit::Bar, 1, none, 2},
        {N183Kind::Value, N183Unit::MetresPerSecondMagnetic, 1, none, 2},
        {N183Kind::Value, 36, 1, none, 1},
        {N183Kind::Value, N183Unit::Knots, none, none, 1},
        {N183Kind::Time, 0, none, none, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.unit);
        // Only kind, unit and the two companion members vary; the rest is the same for every case.
        const LibN183Field_s d{1, c.kind, c.unit, c.companion, 0, 0, c.second, "", "x", ""};
        EXPECT_EQ(n183FieldTokenCount(d), c.tokens);
    }
}

TEST(N183Msg, TokensAddressAndChecksum)
{
    // The trailing CR LF is kept in the text but stripped before splitting: 68 characters plus 2
    // make the length 70, and the last token is "W".
    N183Msg m{std::string_view("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n")};
    const N183Tokens& t = m.tokens();
    EXPECT_EQ(t.count, 12u);
    EXPECT_EQ(t.start, '$');
    EXPECT_EQ(t.token(0), "GPRMC");
    EXPECT_EQ(t.token(11), "W");
    EXPECT_EQ(t.token(12), "");
    EXPECT_TRUE(t.addressParsed);
    EXPECT_FALSE(t.proprietary);
    EXPECT_EQ(t.formatterCode, uint32_t('R') << 16 | uint32_t('M') << 8 | 'C');
    EXPECT_STREQ(t.talker, "GP");
    EXPECT_STREQ(t.formatter, "RMC");
    EXPECT_TRUE(t.hasChecksum);
    EXPECT_TRUE(t.checksumOk);
    EXPECT_EQ(m.talker(), "GP");
    EXPECT_EQ(m.formatter(), "RMC");
    EXPECT_EQ(m.key(), "GP_RMC");
    EXPECT_EQ(m.fieldsText(), "123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
    EXPECT_EQ(m.fieldText(0), "123519");
    EXPECT_EQ(m.fieldText(10), "W");
    EXPECT_EQ(m.fieldText(11), "");
    // The largest index must not wrap round to the address.
    EXPECT_EQ(m.fieldText(UINT64_MAX), "");
    EXPECT_EQ(m.lengthText(), "70");
    ASSERT_NE(m.definition(), nullptr);
    EXPECT_EQ(m.definition()->fieldCount, 10u);
    // Eight fields: the two further definitions find no tokens.
    EXPECT_EQ(m.fieldCount(), 8u);
}

TEST(N183Msg, ChecksumVariants)
{
    struct Case {
        const char* sentence;
        bool hasChecksum;
        bool ok;
        const char* given;
        const char* lastToken;
    };
    // Only the first two characters after '*' count, so "*0799" matches. A comma after the
    // checksum, as in "*07,B", makes no token.
    const Case cases[] = {
        {"$GPRMC,123519,A*07", true, true, "07", "A"},
        {"$GPRMC,123519,A*08", true, false, "08", "A"},
        {"$GPHDT,274.07,T*03", true, true, "03", "T"},
        {"$GPHDT,274.07,T*03\r\n", true, true, "03", "T"},
        {"$GPRMC,123519,A*0", true, false, "0", "A"},
        {"$GPRMC,123519,A*", true, false, "", "A"},
        {"$GPRMC,123519,A*0G", true, false, "0G", "A"},
        {"$GPRMC,123519,A*0799", true, true, "07", "A"},
        {"$GPRMC,123519,A", false, true, "", "A"},
        {"$GPRMC,123519,A*07,B", true, true, "07", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        const N183Msg m{std::string_view(c.sentence)};
        EXPECT_EQ(m.tokens().hasChecksum, c.hasChecksum);
        EXPECT_EQ(m.tokens().checksumOk, c.ok);
        EXPECT_EQ(m.tokens().checksumText, c.given);
        EXPECT_EQ(m.tokens().token(m.tokens().count - 1), c.lastToken);
    }
    // computedChecksum is the XOR of the body whatever the given field says, so the wrong "1a"
    // still shows 0x03.
    EXPECT_EQ(N183Msg(std::string_view("$GPHDT,274.07,T*1a")).tokens().computedChecksum, 0x03);
    EXPECT_TRUE(N183Msg(std::string_view("$HEHDT,274.07,T*19")).tokens().checksumOk);

    // A bad checksum is still decoded the same way.
    const N183Msg bad{std::string_view("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6B")};
    EXPECT_FALSE(bad.tokens().checksumOk);
    ASSERT_EQ(bad.fieldCount(), 8u);
    EXPECT_EQ(bad.fieldAt(2).valueText(), "48" DEG " 07.038' N");
    EXPECT_EQ(bad.fieldAt(7).valueText(), "003.1" DEG " W");
}

// Short, empty, unknown and malformed sentences: fewer tokens and fields,
// no definition, never a read past the text.
TEST(N183Msg, MalformedSentences)
{
    // Two tokens fill only the first two definitions; later definitions make no fields.
    const N183Msg shortRmc{std::string_view("$GPRMC,123519,A*07")};
    expectRows(shortRmc, {{"1", "UTC of position fix", "12:35:19"}, {"2", "Status", "A"}});

    // 12 data tokens. Empty tokens give "(null)" for the layout kinds and "" for plain values, and
    // the 10th definition finds no token.
    const N183Msg emptyRmc{std::string_view("$GPRMC,,V,,,,,,,,,,N*53")};
    expectRows(emptyRmc, {{"1", "UTC of position fix", "(null)"},
                          {"2", "Status", "V"},
                          {"3", "Latitude", "(null)"},
                          {"5", "Longitude", "(null)"},
                          {"7", "Speed over ground, knots", ""},
                          {"8", "Course over ground, degrees true", ""},
                          {"9", "Date", "(null)"},
                          {"10", "Magnetic variation", "(null)"},
                          {"12", "Mode indicator", "N"}});

    // Without a definition each token is its own unnamed field.
    const N183Msg unknown{std::string_view("$GPXYZ,1,2*4F")};
    EXPECT_EQ(unknown.definition(), nullptr);
    EXPECT_EQ(unknown.sentenceName(), "No name available");
    EXPECT_EQ(unknown.talker(), "GP");
    EXPECT_EQ(unknown.formatter(), "XYZ");
    expectRows(unknown, {{"1", "-", "1"}, {"2", "-", "2"}});

    // The 'P' address is proprietary, so the formatter is everything after the 'P' and no
    // definition is looked up by it.
    N183Msg proprietary{std::string_view("$PXYZA,1,2*49")};
    EXPECT_EQ(proprietary.talker(), "P");
    EXPECT_EQ(proprietary.formatter(), "XYZA");
    EXPECT_EQ(proprietary.key(), "P_XYZA");
    EXPECT_TRUE(proprietary.tokens().proprietary);
    EXPECT_EQ(proprietary.tokens().formatterCode, 0u);
    EXPECT_EQ(proprietary.definition(), nullptr);
    expectRows(proprietary, {{"1", "-", "1"}, {"2", "-", "2"}});

    // An address of four characters is not parsed; its formatter still shows.
    const N183Msg four{std::string_view("$GPRM,1")};
    EXPECT_FALSE(four.tokens().addressParsed);
    EXPECT_EQ(four.talker(), "");
    EXPECT_EQ(four.formatter(), "RM");
    EXPECT_EQ(four.definition(), nullptr);
    expectRows(four, {{"1", "-", "1"}});

    // Long addresses: the formatter stops after seven characters; the first
    // three find the definition.
    const N183Msg longAddress{std::string_view("$GPRMCABCDEFG,123519")};
    EXPECT_EQ(longAddress.formatter(), "RMCABCD");
    ASSERT_NE(longAddress.definition(), nullptr);
    EXPECT_EQ(longAddress.sentenceName(), "Recommended Minimum Specific GNSS Data");

    struct Odd {
        const char* text;
        uint64_t tokens;
    };
    // Text not starting with '$' or '!' gives no tokens. A bare start character gives one empty
    // address token, and "$,1,2" gives three tokens with an empty address.
    const Odd odd[] = {{"", 0}, {"$", 1}, {"!", 1}, {"$\r\n", 1}, {"GPRMC,1,2", 0}, {"\r\n", 0},
                       {"$,1,2", 3}, {"$*00", 1}, {"$P", 1}, {"$G", 1}};
    for (const Odd& o : odd) {
        SCOPED_TRACE(o.text);
        const N183Msg m{std::string_view(o.text)};
        EXPECT_EQ(m.tokens().count, o.tokens);
        EXPECT_EQ(m.definition(), nullptr);
        EXPECT_EQ(m.sentenceName(), "No name available");
        EXPECT_EQ(m.formatter(), "");
    }
    // "$P" is proprietary with an empty formatter, while "$G" is too short for a talker.
    EXPECT_EQ(N183Msg(std::string_view("$P")).talker(), "P");
    EXPECT_EQ(N183Msg(std::string_view("$PA")).formatter(), "A");
    EXPECT_EQ(N183Msg(std::string_view("$G")).talker(), "");
}

TEST(N183Msg, AtMostTwentySixTokensAreKept)
{
    std::string sentence = "$GPXYZ";
    // 30 data tokens, of which only the address and the first 25 are kept.
    for (int i = 1; i <= 30; ++i) {
        sentence += ',';
        sentence += std::to_string(i);
    }
    const N183Msg m{std::string_view(sentence)};
    EXPECT_EQ(m.tokens().count, 26u);
    ASSERT_EQ(m.fieldCount(), 25u);
    EXPECT_EQ(m.fieldAt(24).valueText(), "25");
    // The 26th token ends at its own comma, so the joined text stops at "25".
    EXPECT_EQ(m.fieldsText().substr(m.fieldsText().size() - 5), "24,25");
}

TEST(N183Msg, FieldBeyondTheListIsEmpty)
{
    const N183Msg m{std::string_view("$HEHDT,274.07,T*19")};
    const N183FieldInfo& beyond = m.fieldAt(1);
    // The shared empty field has number 0, no definition and no message, so every text is empty or
    // "-".
    EXPECT_EQ(beyond.numberText(), "0");
    EXPECT_EQ(beyond.name(), "-");
    EXPECT_EQ(beyond.valueText(), "");
    EXPECT_EQ(beyond.unitText(), "-");
    EXPECT_EQ(beyond.tokenTextWithSuffix(" X"), "");
    // Every message returns the same static for an index past its list, even a default message.
    EXPECT_EQ(&m.fieldAt(UINT64_MAX), &N183Msg().fieldAt(0));
}

TEST(N183Msg, BuffersAndTheirWrapper)
{
    const std::string hdt = "$HEHDT,274.07,T*19\r\n";
    const VelmBuf plain(reinterpret_cast<const uint8_t*>(hdt.data()), hdt.size(), hdt.size());
    // The first byte is '$', not the KTF command, so nothing is skipped and the CR LF stays in the
    // text.
    const N183Msg fromPlain(*plain.record());
    EXPECT_EQ(fromPlain.length(), 20u);
    EXPECT_EQ(fromPlain.text(), hdt);
    EXPECT_EQ(fromPlain.fieldCount(), 1u);

    const VelmBuf carried = wrapped(hdt, 4321);
    // The wrapper's two header bytes are skipped, and the timestamp is kept because text remains.
    const N183Msg fromKtf(*carried.record());
    EXPECT_EQ(fromKtf.timestamp(), 4321u);
    EXPECT_EQ(fromKtf.text(), hdt);
    EXPECT_EQ(fromKtf.fieldAt(0).valueText(), "274.07" DEG " True");

    // A wrapper without a sentence, or too short for its own header.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{0x9D}, std::vector<uint8_t>{0x9D, 0x00}}) {
        VelmBuf b(bytes.data(), bytes.size(), bytes.size());
        b.setTimestamp(7);
        const N183Msg m(*b.record());
        EXPECT_EQ(m.length(), 0u);
        EXPECT_EQ(m.timestamp(), 0u);
        EXPECT_EQ(m.fieldCount(), 0u);
        EXPECT_EQ(m.text(), "");
    }
    // A zero-initialised buffer has null data and gives an empty message.
    VelmBuf_s none {};
    EXPECT_EQ(N183Msg(none).length(), 0u);
}

TEST(N183Msg, SentencesOf400BytesOrMoreAreNotKept)
{
    std::string longest = "$GPXYZ,";
    // 7 characters plus 392 'A's make 399, the longest sentence that is kept.
    longest += std::string(399 - longest.size(), 'A');
    const N183Msg kept{std::string_view(longest)};
    EXPECT_EQ(kept.length(), 399u);
    EXPECT_EQ(kept.discardedLength(), 0u);
    EXPECT_EQ(kept.text(), longest);

    const std::string tooLong = longest + "B";
    const VelmBuf buffer(reinterpret_cast<const uint8_t*>(tooLong.data()), tooLong.size(), tooLong.size());
    const N183Msg dropped(*buffer.record());
    EXPECT_EQ(dropped.length(), 0u);
    // discardedLength records the full 400 even though nothing was stored.
    EXPECT_EQ(dropped.discardedLength(), 400u);
    EXPECT_EQ(dropped.text(), "");
    EXPECT_EQ(dropped.tokens().count, 0u);
    EXPECT_EQ(dropped.fieldCount(), 0u);
}

TEST(N183Msg, TextStopsAtAZeroByte)
{
    const std::string withZero = std::string("$GPHDT,1.0,T") + std::string(1, '\0') + ",junk";
    const N183Msg m{std::string_view(withZero)};
    // length_ counts all 18 stored bytes, 12 of text, the zero and 5 more, while the text and
    // tokens stop at the zero.
    EXPECT_EQ(m.length(), 18u);
    EXPECT_EQ(m.text(), "$GPHDT,1.0,T");
    EXPECT_EQ(m.tokens().count, 3u);
    EXPECT_EQ(m.fieldsText(), "1.0,T");
}

TEST(N183Msg, ToVelmBuf)
{
    N183Msg m{std::string_view("$HEHDT,274.07,T*19"), 99};
    const std::shared_ptr<VelmBuf> b = m.toVelmBuf();
    EXPECT_EQ(b->capacity(), 255u);
    // 18 characters plus the two header bytes.
    ASSERT_EQ(b->length(), 20u);
    EXPECT_EQ(b->data()[0], 0x9D);
    EXPECT_EQ(b->data()[1], 18);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data() + 2), 18), "$HEHDT,274.07,T*19");
    // And back.
    EXPECT_EQ(N183Msg(*b->record()).text(), "$HEHDT,274.07,T*19");

    std::string at250 = "$GPXYZ,";
    at250 += std::string(250 - at250.size(), '1');
    // 250 characters still fit: 252 bytes with the header.
    EXPECT_EQ(N183Msg(std::string_view(at250)).toVelmBuf()->length(), 252u);

    N183Msg over{std::string_view(at250 + "1")};
    const std::shared_ptr<VelmBuf> empty = over.toVelmBuf();
    // One character more gives only the command and a zero length.
    ASSERT_EQ(empty->length(), 2u);
    EXPECT_EQ(empty->data()[0], 0x9D);
    EXPECT_EQ(empty->data()[1], 0x00);
}

TEST(N183Msg, EncodedBinarySentences)
{
    // Only the first six characters are compared, so the bare name counts and a '$' start does
    // not.
    EXPECT_TRUE(N183Msg(std::string_view("!PVMQB,1,1,0@4*00")).isEncodedBinary());
    EXPECT_TRUE(N183Msg(std::string_view("!PVMQB")).isEncodedBinary());
    EXPECT_FALSE(N183Msg(std::string_view("!PVMQ")).isEncodedBinary());
    EXPECT_FALSE(N183Msg(std::string_view("$PVMQB,1,1,0@4*00")).isEncodedBinary());
    const N183Msg pvmqb{std::string_view("!PVMQB,1,1,0@4*00")};
    // As a sentence it is proprietary, with no catalogue definition.
    EXPECT_EQ(pvmqb.talker(), "P");
    EXPECT_EQ(pvmqb.formatter(), "VMQB");
    EXPECT_EQ(pvmqb.definition(), nullptr);
}

// Fields point into their own message: a copy reads its own text after the
// original is gone, and an assigned message drops what it held.
TEST(N183Msg, CopiesParseTheirOwnText)
{
    // The original lives on the heap so that reset frees its array; the copies must still read
    // their own text after that.
    auto original = std::make_unique<N183Msg>(std::string_view("$GPRMC,123519,A,4807.038,N*57"), 5);
    const N183Msg copy(*original);
    N183Msg assigned{std::string_view("$HEHDT,274.07,T*19")};
    // Assignment replaces a parsed HDT sentence, so its old fields must be gone.
    assigned = *original;
    original.reset();
    for (const N183Msg* m : std::initializer_list<const N183Msg*> {&copy, &assigned}) {
        EXPECT_EQ(m->timestamp(), 5u);
        ASSERT_EQ(m->fieldCount(), 3u);
        // Each field points at the message holding it, not at the freed original.
        EXPECT_EQ(m->fieldAt(2).message(), m);
        EXPECT_EQ(m->fieldAt(2).valueText(), "48" DEG " 07.038' N");
        EXPECT_EQ(m->sentenceName(), "Recommended Minimum Specific GNSS Data");
    }
    // The declared copy constructor suppresses an implicit move constructor, so this copies and
    // parses again, and the fields point at moved.
    N183Msg moved(std::move(assigned));
    EXPECT_EQ(moved.fieldAt(2).message(), &moved);
    EXPECT_EQ(moved.fieldAt(2).valueText(), "48" DEG " 07.038' N");
}

TEST(N183Msg, GridWithoutARegisteredMakerIsANullGrid)
{
    // The protocol layer's tests run without the adapters layer.
    N183Msg m{std::string_view("$HEHDT,274.07,T*19")};
    // With no maker registered the message falls back to a NullGrid, which must still not be null.
    const GridPtr grid = m.makeGridAdapter();
    ASSERT_NE(grid, nullptr);
    // The fallback grid answers a table lookup by name.
    EXPECT_EQ(grid->tableByName("title")->name(), "Title");
}
