// Figures of the main page with 1,000, 10,000 and 100,000 records: the real index.html offscreen
// with the vault's page operations, driven by key events and page calls as a user would.
//
//   bench_mainpage                 runs every size, each in a fresh process with its own HOME
//   bench_mainpage --size N [--runs R]
//   bench_mainpage --shots DIR /lng=CODE   screenshots of the page with 10,000 records
//
// Every figure is the median of several runs, from the action until the window is painted.

#include "tests/pageops/PageTestSupport.h"
#include "tests/support/BenchSupport.h"

#include "common/SystemUtils.h"
#include "pages/MRVPageOpera.h"
#include "shell/ProgramSetup.h"
#include "vault/MRVData.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double ResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

/// CPU times of the runs since the last report: on a busy machine they show what the work itself
/// costs, apart from the waits for the processor.
std::vector<double> g_cpuMs;

void Report(int size, const char* what, const std::vector<double>& ms, const char* goal)
{
    std::printf("%7d records  %-44s median %8.1f ms wall %8.1f ms cpu  (wall min %7.1f, max %7.1f, %zu runs)  %s\n",
                size, what, Median(ms), Median(g_cpuMs), *std::min_element(ms.begin(), ms.end()),
                *std::max_element(ms.begin(), ms.end()), ms.size(), goal);
    std::fflush(stdout);
    g_cpuMs.clear();
}

class Bench
{
public:
    Bench(int size, int runs) : m_size(size), m_runs(runs) {}

    int run()
    {
        if (!open())
            return 1;

        unlock();
        select();
        star();
        switchView();
        search();
        return 0;
    }

    /// Screenshots at 700 px, 980 px and maximised, and the editor with seven fields.
    int shots(const QString& folder, const QString& language)
    {
        if (!open())
            return 1;
        QDir().mkpath(folder);
        m_host->Load(QStringLiteral("index.html"));
        js(QStringLiteral("MRVIndex.addLabel('Travel'); MRVIndex.select(MRVIndex.shown()[2].ID)"));
        auto save = [&](const QString& name) {
            QTest::qWait(300);
            m_host->grab().save(QStringLiteral("%1/mainpage-%2-%3.png").arg(folder, name, language));
        };
        save(QStringLiteral("980"));
        m_host->resize(700, 560);
        save(QStringLiteral("700"));
        js(QStringLiteral("MRVIndex.search('account 47')"));
        save(QStringLiteral("700-search"));
        js(QStringLiteral("MRVIndex.search(''); MRVIndex.select(MRVIndex.shown()[2].ID)"));
        m_host->resize(980, 640);
        m_host->ShowMaxWin();
        save(QStringLiteral("maximised"));
        m_host->ShowRestoreWin();
        m_host->resize(980, 640);
        js(QStringLiteral(
            "MRVIndex.select(MRVIndex.shown()[2].ID); MRVIndex.editRecord(MRVIndex.selected());"
            "MRVIndex.addEditorField('E-mail', '4', 'jane.doe@example.com');"
            "MRVIndex.addEditorField('PIN', '7', '4711');"
            "MRVIndex.addEditorField('Customer number', '5', '100200300');"
            "MRVIndex.addEditorField('Security answer with a long value that wraps', '1', 'The name of the first pet');"
            "document.getElementById('editNote').value = 'Two lines\\nof note';"));
        save(QStringLiteral("editor"));
        js(QStringLiteral("MRVIndex.cancelEditor(); MRV.$('menuKeys').click()"));
        save(QStringLiteral("shortcuts"));
        js(QStringLiteral("MRV.$('keysDlg').className = 'overlay hidden';"
                          "MRV.dialog({ title: MRV.tr('#idx_AddLabel', 'Add label'),"
                          " text: MRV.tr('#idx_LabelName', 'Name of the new label:'), value: '' })"));
        save(QStringLiteral("dialog"));
        return 0;
    }

private:
    /// The program's services, the vault filled and the main page's window shown at 980 x 640;
    /// false when the pages or the vault are missing.
    bool open()
    {
        if (!RegisterUiResource()) {
            std::fprintf(stderr, "ui.data is missing beside the program\n");
            return false;
        }
        ProgramSetup::InstallServices();
        if (!fill())
            return false;
        m_host = std::make_unique<HostWindow>();
        m_host->AddOperate(new MRVPageOpera(MRVData::getInstance()));
        m_host->resize(980, 640);
        m_host->show();
        if (!QTest::qWaitForWindowExposed(m_host.get()))
            std::fprintf(stderr, "the page window was not exposed\n");
        return true;
    }

    QVariant js(const QString& script) { return m_host->Js(script); }
    void paint() { m_host->GetWebView()->grab(); }

    /// timedCpu of the action and the painting of what it changed.
    template <typename F> double timed(F&& action)
    {
        return timedCpu([&] {
            action();
            paint();
        });
    }

    template <typename F> double timedCpu(F&& action)
    {
        QElapsedTimer clock;
        clock.start();
        const std::clock_t cpu = std::clock();
        action();
        g_cpuMs.push_back(double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC);
        return clock.nsecsElapsed() / 1e6;
    }

    bool fill()
    {
        MRVData* store = MRVData::getInstance();
        if (!store->createNewMRVData(QStringLiteral("bench@example.com"), QString(),
                                     QStringLiteral("Bench-Master-1"))) {
            std::fprintf(stderr, "cannot create the vault\n");
            return false;
        }
        const QJsonArray samples = QJsonDocument::fromJson(store->getAllPasswordData().toUtf8()).array();
        for (const QJsonValue& s : samples)
            store->deletePasswordData(s.toObject().value(QStringLiteral("ID")).toString());
        bench::Stopwatch watch;
        watch.start();
        for (int first = 1; first <= m_size; first += 5000)
            store->addPasswordData(bench::Records(first, qMin(m_size, first + 4999)));
        std::printf("%7d records  vault filled in %lld ms\n", m_size, static_cast<long long>(watch.elapsedMs()));

        std::vector<double> list, csv;
        for (int i = 0; i < m_runs; ++i)
            list.push_back(timedCpu([&] { store->getAllPasswordData(); }));
        Report(m_size, "record list in C++ (getAllPasswordData)", list, "");
        for (int i = 0; i < m_runs; ++i)
            csv.push_back(
                timedCpu([&] { store->exportCSV(QDir::temp().filePath(QStringLiteral("bench_mainpage.csv"))); }));
        QFile::remove(QDir::temp().filePath(QStringLiteral("bench_mainpage.csv")));
        Report(m_size, "CSV export in C++ (exportCSV)", csv, "");
        return true;
    }

    void unlock()
    {
        std::vector<double> ms;
        double firstRss = 0;
        for (int i = 0; i < m_runs; ++i) {
            ms.push_back(timed([&] { m_host->Load(QStringLiteral("index.html")); }));
            if (i == 0)
                firstRss = ResidentMiB();
        }
        const int shown = js(QStringLiteral("MRVIndex.shown().length")).toInt();
        // Where the page's part of an unlock goes: the list through the bridge, its parsing, and
        // the whole reload (list, parsing, sort keys, sorting, drawing).
        const QVariantList parts =
            js(QStringLiteral("(function () { var o = MRV.op(), t0 = Date.now(), s = o.getAllPasswordData(),"
                              " t1 = Date.now(); JSON.parse(s); var t2 = Date.now(); s = null; MRVIndex.reload();"
                              " return [t1 - t0, t2 - t1, Date.now() - t2]; })()"))
                .toList();
        std::printf("%7d records  in the page: list through the bridge %d ms, JSON.parse %d ms, whole reload %d ms\n",
                    m_size, parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt());
        Report(m_size, "unlock (page load) until the list is painted", ms,
               m_size >= 100000  ? "goal < 6000 ms"
               : m_size >= 10000 ? "goal < 800 ms"
                                 : "");
        std::printf("%7d records  resident memory after the first unlock %.0f MiB, after %d unlocks %.0f MiB%s"
                    "  (%d rows listed)\n",
                    m_size, firstRss, m_runs, ResidentMiB(), m_size == 10000 ? "  goal <= 170 MiB" : "", shown);
        std::fflush(stdout);
    }

    void select()
    {
        // The Down key on the list, as the user moves through it, then a click on a row.
        std::vector<double> keys, clicks;
        js(QStringLiteral("document.activeElement && document.activeElement.blur()"));
        for (int i = 0; i < 15; ++i)
            keys.push_back(timed([&] { QTest::keyClick(m_host->GetWebView(), Qt::Key_Down); }));
        Report(m_size, "select a record (Down key)", keys, "goal < 50 ms");
        for (int i = 0; i < 15; ++i) {
            const QString id = js(QStringLiteral("MRVIndex.shown()[%1].ID").arg(i % 8)).toString();
            clicks.push_back(timed([&] { js(QStringLiteral("MRVIndex.select('%1')").arg(id)); }));
        }
        Report(m_size, "select a record (page call)", clicks, "goal < 50 ms");
    }

    void star()
    {
        std::vector<double> ms;
        const QString id = js(QStringLiteral("MRVIndex.shown()[3].ID")).toString();
        js(QStringLiteral("MRVIndex.select('%1')").arg(id));
        for (int i = 0; i < 10; ++i)
            ms.push_back(
                timed([&] { js(QStringLiteral("MRVIndex.setStar('%1', %2)").arg(id, i % 2 ? "false" : "true")); }));
        Report(m_size, "star / unstar the selected record (saved)", ms, "goal < 50 ms");
        // Of that, the vault's own write of the record.
        const QString json = js(QStringLiteral("JSON.stringify(MRVIndex.records().filter(function (r) {"
                                               " return r.ID === '%1'; })[0])")
                                    .arg(id))
                                 .toString();
        std::vector<double> writes;
        for (int i = 0; i < 10; ++i)
            writes.push_back(timedCpu([&] { MRVData::getInstance()->updatePasswordData(json); }));
        Report(m_size, "  of which the vault write (updatePasswordData)", writes, "");
    }

    void switchView()
    {
        std::vector<double> ms;
        const char* views[] = {"star", "all", "label:2", "trash", "all"};
        for (int i = 0; i < 10; ++i)
            ms.push_back(timed([&] { js(QStringLiteral("MRVIndex.selectView('%1')").arg(views[i % 5])); }));
        Report(m_size, "switch view", ms, "goal < 50 ms");
    }

    void search()
    {
        // Typed into the field: from the key event until the list is painted, the pause the
        // page waits for further keys (60 ms) included.
        const QString typed = QStringLiteral("account 47");
        std::vector<double> keystroke, applied;
        for (int round = 0; round < qMax(1, m_runs / 2); ++round) {
            js(QStringLiteral("MRVIndex.search(''); document.getElementById('search').focus()"));
            for (const QChar c : typed) {
                keystroke.push_back(timed([&] {
                    QTest::keyClick(m_host->GetWebView(), c.toLatin1());
                    while (js(QStringLiteral("MRVIndex.searching()")).toBool())
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                }));
            }
        }
        const int found = js(QStringLiteral("MRVIndex.shown().length")).toInt();
        const char* goal = m_size >= 100000 ? "goal < 600 ms" : m_size >= 10000 ? "goal < 100 ms" : "";
        Report(m_size, "search keystroke until painted (60 ms pause)", keystroke, goal);
        // The same searches without the pause: the work the page does per keystroke.
        for (int round = 0; round < qMax(1, m_runs / 2); ++round) {
            js(QStringLiteral("MRVIndex.search('')"));
            for (int n = 1; n <= typed.size(); ++n)
                applied.push_back(timed([&] { js(QStringLiteral("MRVIndex.search('%1')").arg(typed.left(n))); }));
        }
        Report(m_size, "search applied until painted (no pause)", applied, "");
        std::printf("%7d records  '%s' finds %d\n", m_size, qPrintable(typed), found);
        std::fflush(stdout);
    }

    int m_size;
    int m_runs;
    std::unique_ptr<HostWindow> m_host;
};

/// Runs every size in a process of its own with a fresh HOME, so that each starts from a new
/// vault and the memory figure holds only that size.
int RunAll(const QString& program)
{
    int failed = 0;
    for (const int size : {1000, 10000, 100000}) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* sub : {"home", "config", "data", "cache", "runtime"})
            QDir().mkpath(home.filePath(QLatin1String(sub)));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(program, {QStringLiteral("--size"), QString::number(size), QStringLiteral("--runs"),
                              QString::number(size >= 100000 ? 3 : 7)});
        child.waitForFinished(-1);
        failed += child.exitCode() != 0;
    }
    return failed;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int shotsAt = args.indexOf(QStringLiteral("--shots"));
    if (shotsAt >= 0) {
        SetCommandLineArguments(args);
        const QString language = GetCommandLineValue(QStringLiteral("/lng"));
        Bench bench(10000, 1);
        return bench.shots(args.value(shotsAt + 1), language.isEmpty() ? QStringLiteral("en") : language);
    }
    const int sizeAt = args.indexOf(QStringLiteral("--size"));
    if (sizeAt < 0)
        return RunAll(app.applicationFilePath());
    const int runsAt = args.indexOf(QStringLiteral("--runs"));
    const int runs = runsAt >= 0 ? args.value(runsAt + 1).toInt() : 5;
    Bench bench(args.value(sizeAt + 1).toInt(), qMax(1, runs));
    return bench.run();
}
