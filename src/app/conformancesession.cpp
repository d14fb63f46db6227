// The conformance run bound to the simulator.
#include "app/conformancesession.h"

#include <QDateTime>
#include <QSysInfo>
#include <algorithm>
#include <cstdio>

#include "app/simulator.h"
#include "faults/faults.h"
#include "monitor/frame.h"
#include "monitor/summary.h"
#include "settings/globdef.h"

namespace brixola {

namespace {

// A trace row as evidence: time, direction, bytes, meaning. The time is the run's clock at the
// frame's last byte, when the links decided on it: the time its event and finding carry.
std::string Row(const monitor::Frame& f, uint64_t endUs) {
  char t[32];
  std::snprintf(t, sizeof t, "%.6f s", static_cast<double>(endUs) / 1e6);
  std::string row = std::string(t) + " " + std::string(monitor::DirName(f.dir));
  if (!f.bytes.empty()) row += "  " + monitor::HexBytes(f.bytes);
  if (!f.text.empty()) row += "  " + f.text;
  if (!f.fault.empty()) row += "  [Störung " + FaultTitleOfName(f.fault) + "]";
  return row;
}

}  // namespace

ConformanceSession::ConformanceSession(Simulator& sim, QObject* parent)
    : QObject(parent), sim_(sim) {
  tick_.setInterval(kTickMs);
  connect(&tick_, &QTimer::timeout, this, &ConformanceSession::OnTick);
  connect(&sim_, &Simulator::konfigChanged, this, &ConformanceSession::planChanged);
  sim_.AddTraceSink([this](const monitor::Frame& f) {
    // Kept by the frame's own time: the trace hands a frame on only when the next one begins.
    if (!Running()) return;
    const uint64_t endUs = RunUs(f.clockUs + (f.tEnd - std::min(f.tEnd, f.t)));
    run_->TraceRow(endUs / 1000, Row(f, endUs));
  });
  // What the links did, as they did it: the steps are judged by these.
  subscription_ = sim_.Subscribe([this](const Event& e) {
    if (e.kind == EventKind::HoldStarted && !heldSinceUs_) heldSinceUs_ = e.t;
    if (e.kind == EventKind::HoldEnded && heldSinceUs_) {
      heldTotalUs_ += e.t - std::min(e.t, *heldSinceUs_);
      heldSinceUs_.reset();
    }
    if (!Running()) return;
    Event onRunClock = e;
    onRunClock.t = RunUs(e.t);
    run_->OnEvent(onRunClock);
    CheckFinished();
  });
  // The register's mistakes, as the findings checker reports them.
  sim_.AddFindingListener([this, alive = alive_](const Finding& f) {
    if (!*alive || !Running()) return;
    Finding onRunClock = f;
    onRunClock.t = RunUs(f.t);
    run_->OnFinding(onRunClock);
    CheckFinished();
  });
}

ConformanceSession::~ConformanceSession() {
  *alive_ = false;  // the findings' listener cannot be removed: it stays, doing nothing
}

uint64_t ConformanceSession::RunUs(uint64_t eventUs) const {
  if (heldSinceUs_) eventUs = std::min(eventUs, *heldSinceUs_);
  return eventUs - std::min(eventUs, heldTotalUs_);
}

uint64_t ConformanceSession::NowMs() const {
  return RunUs(monitor::SteadyMicros()) / 1000;
}

void ConformanceSession::Start(const conformance::RunOptions& options) {
  if (Running()) Abort(QStringLiteral("ein neuer Lauf wurde gestartet"));
  const uint8_t typ = sim_.Konfig().KassenTyp;
  info_ = {};
  info_.kassenTyp = typ;
  info_.kassenName = RegisterTypeName(typ);
  info_.device = sim_.PortDescription().toStdString();
  info_.timestamp = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
  info_.hostname = QSysInfo::machineHostName().toStdString();
  const uint64_t now = NowMs();
  run_ = std::make_unique<conformance::Run>(conformance::ProtocolOf(typ), *this, options, now);
  run_->SetListener([this](std::size_t i) { emit stepChanged(static_cast<int>(i)); });
  announced_ = false;
  emit started();
  run_->Start(now);
  tick_.start();
  CheckFinished();
}

void ConformanceSession::Abort(const QString& why) {
  if (!Running()) return;
  run_->Abort(NowMs(), why.toStdString());
  CheckFinished();
}

void ConformanceSession::OnTick() {
  if (!Running()) {
    CheckFinished();
    return;
  }
  run_->Tick(NowMs());
  CheckFinished();
}

void ConformanceSession::CheckFinished() {
  if (!run_ || !run_->Finished() || announced_) return;
  announced_ = true;
  tick_.stop();
  emit finished(run_->AllPassed());
}

std::span<const conformance::PlannedStep> ConformanceSession::PlannedSteps() const {
  return conformance::PlanFor(conformance::ProtocolOf(sim_.Konfig().KassenTyp));
}

std::string_view ConformanceSession::PlannedProtocolTitle() const {
  return conformance::ProtocolTitle(conformance::ProtocolOf(sim_.Konfig().KassenTyp));
}

std::string ConformanceSession::ReportXml() const {
  return run_ ? conformance::JUnitXml(*run_, info_) : std::string();
}

std::string ConformanceSession::Summary() const {
  return run_ ? conformance::SummaryTable(*run_) : std::string();
}

void ConformanceSession::ArmFault(Fault f, uint32_t value, FaultAim aim) {
  FaultCommand cmd;
  cmd.kind = FaultCommand::Kind::Arm;
  cmd.fault = f;
  cmd.value = value;
  cmd.aim = aim;
  sim_.ApplyFault(cmd);
}

std::string ConformanceSession::QueueBooking(const BookingEntry& entry) {
  if (sim_.SendBtnClick(entry) != BookingResult::Queued) return {};
  return sim_.SendeBuffer().empty() ? std::string() : sim_.SendeBuffer().back();
}

int ConformanceSession::Quantity(int waiter, int article) const {
  return sim_.LedgerTables().Quantity(waiter, article);
}

}  // namespace brixola
