#include "shell/answer_store.h"

#include "util/uuid.h"

namespace zarno::shell {

Result<std::string> AnswerStore::keep(uint64_t load, std::string body, Clock::time_point now) {
  std::erase_if(answers_,
                [&](const auto& entry) { return now - entry.second.since > kAnswerLifetime; });
  auto token = random_uuid_v4();
  if (!token) return token;
  answers_.insert_or_assign(*token, Kept{load, std::move(body), now});
  return token;
}

std::optional<std::string> AnswerStore::take(std::string_view token, uint64_t load) {
  auto it = answers_.find(token);
  if (it == answers_.end() || it->second.load != load) return std::nullopt;
  std::string body = std::move(it->second.body);
  answers_.erase(it);
  return body;
}

void AnswerStore::drop_other_loads(uint64_t load) {
  std::erase_if(answers_, [&](const auto& entry) { return entry.second.load != load; });
}

}  // namespace zarno::shell
