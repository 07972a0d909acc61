// libFuzzer target: one sentence (or a KTF 0x9D message carrying one) per
// input, tokenised, split into fields against the catalogue and shown as a
// grid, every text of every field and every cell of every table asked for.
// A crash, a sanitizer report or a broken invariant is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "adapters/N183MsgGridAdapter.h"
#include "protocol/n183/N183Msg.h"
#include "protocol/n183/N183Tokens.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Every token lies inside the text it was cut from.
void checkTokens(const Velmora::N183Tokens& tokens, std::string_view text)
{
    require(tokens.count <= Velmora::kN183MaxTokens);
    for (uint64_t i = 0; i < tokens.count; ++i) {
        const std::string_view t = tokens.tokens[i];
        require(t.empty() || (t.data() >= text.data() && t.data() + t.size() <= text.data() + text.size()));
    }
}

size_t touchGrid(Velmora::IGrid& grid)
{
    size_t sum = 0;
    for (uint32_t t = 0; t <= grid.tableCount(); ++t) {
        Velmora::GridTablePtr table = grid.tableAt(t);
        for (uint64_t r = 0; r <= table->rowCount(); ++r) {
            sum += table->rowId(r).size() + table->cellText(r, "Bogus").size();
            for (uint64_t c = 0; c <= table->columnCount(); ++c) {
                const std::string column = table->columnName(c);
                Velmora::GridCellTraits traits;
                table->cellTraits(r, column, traits);
                sum += table->cellText(r, column).size() + table->cellMetaData(r, c).size();
            }
        }
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The tokeniser alone over the input itself, so that a read past it shows.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Velmora::N183Tokens tokens;
    tokens.tokenize(input);
    checkTokens(tokens, input);

    Velmora::VelmBuf_s view {};
    Velmora::velmBufWrap(&view, const_cast<uint8_t*>(data), size);
    Velmora::N183Msg message(view);
    checkTokens(message.tokens(), message.textView());
    require(message.length() < Velmora::kN183SentenceCapacity);

    size_t sum = 0;
    const uint64_t dataTokens = message.tokens().count > 0 ? message.tokens().count - 1 : 0;
    uint32_t previous = 0;
    for (uint64_t i = 0; i <= message.fieldCount(); ++i) {
        const Velmora::N183FieldInfo& f = message.fieldAt(i);
        if (i < message.fieldCount()) {
            require(f.number() > previous && f.number() <= dataTokens);
            previous = f.number();
        }
        sum += f.numberText().size() + f.name().size() + f.valueText().size() + f.unitText().size();
        sum += message.fieldText(i).size();
    }
    sum += message.key().size() + message.fieldsText().size() + message.sentenceName().size();
    sum += message.talker().size() + message.formatter().size() + message.lengthText().size();
    sum += message.toVelmBuf()->length();

    Velmora::N183MsgGridAdapter grid(view);
    sum += touchGrid(grid);

    volatile size_t sink = sum;
    (void)sink;
    return 0;
}
