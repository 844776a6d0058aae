// The recommendation texts of each pattern type, as templates: description, title, prose,
// likely processes, discovery questions and automation scenarios. A template names the
// facts it shows in braces ({a}, {object}, {per_day}, ...); `fill` puts them in. Pure; any
// thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "recommend/answers.h"

namespace korvel::recommend {

// The facts a template may show, already as text.
struct TextFields {
  std::string a, b;             // {a} {b}: the applications of a pair, as they stand in a title
  std::string object;           // {object}: the candidate's object as stored
  std::string shown;            // {shown}: the object as it may stand in a title
  std::string per_day;          // {per_day}
  std::string parts;            // {parts}: "slide 2 3.0, slide 5 3.0"
  std::string flows;            // {flows}: "from X to Y about 2.0 times a day and ..."
  std::string days;             // {days}: days a routine ran
  std::string support;          // {support}: the support sentence, filled, or empty
  std::string support_per_day;  // {support_per_day}
  std::string hour;             // {hour}: " around 09:00", or empty
};

struct QuestionText {
  std::string_view text;
  QuestionRole role;
};

struct RuleTexts {
  std::string_view description;  // also the upload's title
  std::string_view title;
  std::string_view prose;
  std::string_view support;  // said in {support} when another type backs the candidate up
  std::array<std::string_view, 2> processes;
  std::array<QuestionText, 3> questions;
  std::array<std::string_view, 2> scenarios;
  std::string_view evidence;  // the finding as one item of a joined routine's evidence
};

// The texts of a pattern type the rules know; throws std::logic_error for any other.
const RuleTexts& texts_for(std::string_view type);

// The template with every {field} it names replaced; unknown names stay as written.
std::string fill(std::string_view tmpl, const TextFields& fields);

// A file or window-free name as it may stand in a title: no extension, no full stops and no
// separators that would cut the title short.
std::string name_for_title(std::string_view name);

}  // namespace korvel::recommend
