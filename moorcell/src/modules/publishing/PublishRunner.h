#pragma once

#include <cstdint>
#include <string>

namespace moorcell {

class ServiceContext;

// Publishes the waiting publish tasks on the service's clock. Each step
// (setting "publish_step_ms", default 1000) it
// - plans the tasks that have no time yet: at once without a daily schedule;
//   with one, inside the day's window, "every" minutes after the previous
//   task of the same batch and site, at most "max" a day (else the next day);
// - starts the tasks whose time has come ("msg" publishingMessage);
// - finishes the started ones: published (status 1, the article status 2,
//   "send_time" the moment) or failed (status -1, "msg" holding "error").
// Failures are deterministic: a site or article that is gone, an empty title
// or an empty text. The sites' "article_remain" follow.
class PublishRunner
{
public:
    static constexpr const char *stepSetting = "publish_step_ms";
    static constexpr const char *publishingMessage = "正在发布文章到网站";
    static constexpr const char *doneMessage = "发布完成";

    explicit PublishRunner(ServiceContext &context);

    std::int64_t stepMs() const { return m_stepMs; }
    // True while a task has not ended.
    bool advance();

    // Local ISO 8601 date and time ("2026-01-02T03:04:05") of Unix seconds.
    static std::string localIso(std::int64_t seconds);

private:
    void planTasks(std::int64_t moment);
    void startDueTasks(std::int64_t moment);
    void finishStartedTasks(std::int64_t moment);

    ServiceContext &m_context;
    const std::int64_t m_stepMs;
};

} // namespace moorcell
