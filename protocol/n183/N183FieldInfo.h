#pragma once
// One field of a sentence: one, two or three of its tokens read together
// against the field's catalogue definition.
#include "protocol/n183/LibN183.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Velmora {

class N183Msg;

class IN183FieldInfo {
public:
    virtual ~IN183FieldInfo() = default;
    virtual std::string numberText() const = 0;
    virtual std::string name() const = 0;
    virtual std::string valueText() const = 0;
    virtual std::string unitText() const = 0;
};

class N183FieldInfo : public IN183FieldInfo {
public:
    N183FieldInfo() = default;
    N183FieldInfo(const N183Msg* message, uint32_t number, const LibN183Field_s* definition)
        : message_(message), number_(number), definition_(definition)
    {
    }

    // The 1-based number of the field's first token after the address.
    std::string numberText() const override;
    // The definition's name, "-" without one.
    std::string name() const override;
    // The value with its unit, reference or hemisphere folded in.
    std::string valueText() const override;
    // Units are part of the value text.
    std::string unitText() const override;

    // The field's first token followed by the suffix; empty when the field
    // has no message, its number is 0 or its token is empty.
    std::string tokenTextWithSuffix(std::string_view suffix) const;

    const N183Msg* message() const { return message_; }
    uint32_t number() const { return number_; }
    const LibN183Field_s* definition() const { return definition_; }

private:
    std::string_view token(uint32_t offset) const;
    std::string unitSuffix() const;

    const N183Msg* message_ = nullptr;  // the owner, not owned
    uint32_t number_ = 0;
    const LibN183Field_s* definition_ = nullptr;
};

// Where the fields of a sentence start: the field number (its first token
// after the address), the definition it is read with (null for tokens beyond
// the definitions) and how many tokens it takes.
struct N183FieldSpan {
    uint32_t number;
    const LibN183Field_s* definition;
    uint32_t tokens;
};

// Tokens a field of this definition takes: 1, 2 or 3.
uint32_t n183FieldTokenCount(const LibN183Field_s& definition);

// Lays the definitions of a sentence (null: none) over its data tokens,
// repeating a group of definitions as far as the tokens and its maximum go.
// Calls add(span) once per field.
template <typename Add>
void layN183Fields(const LibN183Sentence_s* sentence, uint64_t dataTokens, Add&& add)
{
    constexpr uint32_t unset = 255;
    const uint64_t defined = sentence != nullptr ? sentence->fieldCount : 0;
    uint64_t t = 0;
    uint64_t i = 0;
    uint64_t groupStart = 0;
    uint64_t groupSize = 0;
    uint64_t repeatsLeft = unset;
    while (t < dataTokens) {
        if (i >= defined) {
            add(N183FieldSpan {uint32_t(t + 1), nullptr, 1});
            t += 1;
            continue;
        }
        const LibN183Field_s& field = sentence->fields[i];
        const uint32_t n = n183FieldTokenCount(field);
        add(N183FieldSpan {uint32_t(t + 1), &field, n});
        if (field.groupSize != 0 && repeatsLeft == unset) {
            const uint64_t fit = i < dataTokens ? (dataTokens - i) / field.groupSize : 0;
            repeatsLeft = fit < field.maxRepeats ? fit : field.maxRepeats;
            groupSize = field.groupSize;
            groupStart = i;
        }
        ++i;
        if (repeatsLeft != 0 && repeatsLeft != unset && i == groupStart + groupSize) {
            --repeatsLeft;
            if (repeatsLeft != 0)
                i = groupStart;
        }
        t += n;
    }
}

} // namespace Velmora
