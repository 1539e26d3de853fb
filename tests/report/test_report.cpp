// The tracking report and every way it leaves the window, on figures worked
// out by hand: the rows and totals, the CSV bytes, the clipboard, sorting,
// French order of the lists, and the command-line report.

#include "admin/ficheparamniveau.h"
#include "admin/ficheparamniveauagence.h"
#include "data/absdatabase.h"
#include "data/frenchorder.h"
#include "data/objectcode.h"
#include "testsupport.h"
#include "tracking/fichequadrivel.h"
#include "tracking/report.h"
#include "tracking/reportexport.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QtTest>

#include <cmath>
#include <limits>
#include <unistd.h>

namespace {

using Figures = std::array<double, kReportFigureCount>;

// Levels in the statements' byte order: Hauts-de-France (N3: Lille),
// Val-d'Oise (N1: Cergy), Île-de-France (N2: Paris). Paris sells only through
// supplier F2; every figure is of the current month except Cergy's 7777.
std::string figuresSql(const QDate& month) {
    QString sql = R"SQL(
INSERT INTO dim_utilisateur VALUES ('U1', 'Zoé'), ('U2', 'Éric'), ('U3', 'eve'), ('U4', 'Anne');
INSERT INTO dim_niveau VALUES ('N1', 'Val-d''Oise'), ('N2', 'Île-de-France'),
  ('N3', 'Hauts-de-France');
INSERT INTO dim_agence VALUES ('A1', 'Cergy'), ('A2', 'Paris'), ('A3', 'Lille');
INSERT INTO niveau_agence VALUES ('N1', 'A1'), ('N2', 'A2'), ('N3', 'A3');
INSERT INTO dim_fournisseur VALUES ('F1', 'Acier'), ('F2', 'Bois');
INSERT INTO data VALUES
  ('MONTANT_DEVIS_VENTE_HT', NOW, 'A1', 'U1', 'F1', 'D1', 1000),
  ('MONTANT_DEVIS_TVA',      NOW, 'A1', 'U1', 'F1', 'D1', 200),
  ('MARGE_DEVIS_VENTE_HT',   NOW, 'A1', 'U1', 'F1', 'D1', 250),
  ('NB_RELANCES',            NOW, 'A1', 'U1', 'F1', 'D1', 9),
  ('NB_DOSSIERS_TRAITES',    NOW, 'A1', 'U2', 'F1', 'D1', 4.7),
  ('NB_COMMANDES_TRAITES',   NOW, 'A1', 'U2', 'F1', 'D1', 1),
  ('MONTANT_DEVIS_VENTE_HT', PREV, 'A1', 'U1', 'F1', 'D9', 7777),
  ('MONTANT_DEVIS_VENTE_HT', NOW, 'A2', 'U3', 'F2', 'D2', 500),
  ('MONTANT_DEVIS_TVA',      NOW, 'A2', 'U3', 'F2', 'D2', 100),
  ('MARGE_DEVIS_VENTE_HT',   NOW, 'A2', 'U3', 'F2', 'D2', 50),
  ('NB_RELANCES',            NOW, 'A2', 'U3', 'F2', 'D2', 10),
  ('NB_DOSSIERS_TRAITES',    NOW, 'A2', 'U3', 'F2', 'D2', 1),
  ('NB_COMMANDES_TRAITES',   NOW, 'A2', 'U3', 'F2', 'D2', 3),
  ('MARGE_DEVIS_VENTE_HT',   NOW, 'A3', 'U4', 'F1', 'D3', 30),
  ('NB_RELANCES',            NOW, 'A3', 'U4', 'F1', 'D3', -5.5),
  ('NB_COMMANDES_TRAITES',   NOW, 'A3', 'U4', 'F1', 'D3', 2);
)SQL";
    const QDate before = month.addMonths(-1);
    sql.replace("PREV", QString("%1, %2").arg(before.year()).arg(before.month()));
    return sql.replace("NOW", QString("%1, %2").arg(month.year()).arg(month.month())).toStdString();
}

const Figures kHauts = {0, 0, 0, 30, 0, -5, 0, 2, 0};
const Figures kVal = {1000, 200, 1200, 250, 25, 9, 4, 1, 25};
const Figures kIle = {500, 100, 600, 50, 10, 10, 1, 3, 300};

QStringList labelsOf(const QTreeView* list) {
    QStringList labels;
    for (int i = 0; i < RowCount(list); ++i)
        labels << list->model()->index(i, 0).data().toString();
    return labels;
}

void clickTitle(QTreeView* list, int column) {
    QHeaderView* header = list->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

struct Session {
    explicit Session(bool admin = true, const std::string& userCode = "")
        : file(figuresSql(QDate::currentDate())) {
        db.DatabaseFileName = file.Path();
        window.SetDatabase(&db);
        window.SetAdmin(admin);
        window.SetUserCode(userCode);
        ShowForm(window);
    }
    FixtureFile file;
    TABSDatabase db;
    TFicheQuadrivel window{nullptr};
};

Run runReport(const QStringList& args) {
    return RunProgram(QStringLiteral(QUADRIVEL_REPORT_PROGRAM), args);
}

// Prints the rows and their totals into a PDF file on the page every report
// uses: the file's path, or what went wrong.
QString printToPdf(const QString& path, const std::vector<TReportRow>& rows,
                   const TReportContext& context) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    SetA4Landscape(&printer);
    const QPageLayout page = printer.pageLayout();
    const QMarginsF margins = page.margins(QPageLayout::Millimeter);
    if (page.pageSize().id() != QPageSize::A4 || page.orientation() != QPageLayout::Landscape ||
        std::min({margins.left(), margins.top(), margins.right(), margins.bottom()}) < 10)
        return "page set-up";
    if (!PrintReport(&printer, rows, TReportTotals{ReportTotals(rows), false, {}}, context))
        return "not printed";
    return path;
}

// Ink no nearer than 10 mm to any edge of an A4 landscape sheet (within the
// rendering's dot); what was measured otherwise.
QString inkWithinMargins(const QString& path, int page) {
    const PdfInk ink = PdfPageInk(path, page);
    if (std::abs(ink.width - 297) < 1 && std::abs(ink.height - 210) < 1 &&
        std::min({ink.left, ink.top, ink.right, ink.bottom}) >= 10 - 0.254)
        return {};
    return QString("page %1: %2 x %3 mm, ink %4 %5 %6 %7 mm from the edges")
        .arg(page)
        .arg(ink.width)
        .arg(ink.height)
        .arg(ink.left)
        .arg(ink.top)
        .arg(ink.right)
        .arg(ink.bottom);
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void rowsAndTotalsFromHandFigures();
    void totalsCountEachAgencyOnce();
    void csvBytes();
    void copyAndExportFromTheWindow();
    void sortingByColumnTitle();
    void clipboardAsSeenGuardedAndEscaped();
    void contextAndEmptyReport();
    void listsInFrenchOrderWithTheirCodes();
    void longTablesContinueOnFurtherPages();
    void printedColumnsFitWholeFigures();
    void commandLineEqualsCopyAll();
    void commandLineErrors();
    void commandLineFollowsTheLoginsRights();
    void commandLineMonths();
    void overflowingSumIsNotComputable();
    void passwordNeverShown();
    void unreadableFileAndFullDiskInFrench();
};

void TestReport::rowsAndTotalsFromHandFigures() {
    const QDate today = QDate::currentDate();
    FixtureFile file(figuresSql(today));
    TABSDatabase db;
    db.DatabaseFileName = file.Path();
    TReportSelection selection;
    selection.admin = true;
    selection.year = today.year();
    selection.month = today.month();

    std::vector<std::string> handedOver;
    const auto levels = ComputeReport(
        &db, selection, [&](const TReportRow& row) { handedOver.push_back(row.code); });
    QCOMPARE(levels.size(), std::size_t(3));
    // Handed over as the statement gives them (byte order, "Île-de-France"
    // after "Val-d'Oise"), then returned in French order.
    QCOMPARE(handedOver, (std::vector<std::string>{"N3", "N1", "N2"}));
    QCOMPARE(levels[0].label, std::string("Hauts-de-France"));
    QCOMPARE(levels[1].label, std::string("Île-de-France"));
    QCOMPARE(levels[0].figures, kHauts);
    QCOMPARE(levels[1].figures, kIle);
    QCOMPARE(levels[2].figures, kVal);

    // Rates of the totals come from the summed figures: 330 / 1500 and 6 / 5,
    // not the mean or the sum of the rows' rates.
    const TReportRow totals = ReportTotals(levels.Rows());
    QCOMPARE(totals.figures, (Figures{1500, 300, 1800, 330, 22, 14, 5, 6, 120}));
    QCOMPARE(ReportTotals({}).figures, Figures{});

    // Rows kept compactly come back whole: code and label where each lies,
    // amounts as given (a sum that overflowed too), counts to their limits,
    // the derived figures as the report computes them; put in another order,
    // each row keeps its own texts.
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<TReportRow> given = {
        {"N\u00e9", "Île-de-France", {1234.56, 246.91, 0, -80, 0, 2147483647, 3, 5, 0}},
        {"", "", {0, 0, 0, 0, 0, -2147483648.0, 0, 0, 0}},
        {"L", std::string(10000, 'x'), {inf, 1, 0, 2, 0, 0, 0, 0, 0}},
        {"Z9", "Zoé", {-0.01, 0, 0, std::nan(""), 0, -3, 4, 0, 0}},
    };
    TReportRows compact;
    std::vector<TReportRow> expected;
    for (TReportRow row : given) {
        compact.push_back(row);
        DeriveFigures(row.figures);
        expected.push_back(row);
    }
    QCOMPARE(compact.size(), given.size());
    const auto same = [](const TReportRow& a, const TReportRow& b) {
        for (std::size_t i = 0; i < a.figures.size(); ++i)
            if (!(a.figures[i] == b.figures[i]) &&
                !(std::isnan(a.figures[i]) && std::isnan(b.figures[i])))
                return false;
        return a.code == b.code && a.label == b.label;
    };
    for (std::size_t i = 0; i < given.size(); ++i) {
        QVERIFY2(same(compact[i], expected[i]), expected[i].code.c_str());
        QCOMPARE(std::string(compact.Label(i)), given[i].label);
        QCOMPARE(compact.Figure(i, rfMontantTTC), expected[i].figures[rfMontantTTC]);
    }
    QVERIFY(std::isnan(compact[3].figures[rfTauxMarge]));
    QCOMPARE(compact[0].figures[rfTauxMarge], -80 / 1234.56 * 100);
    compact.Reorder({3, 0, 2, 1});
    QCOMPARE(std::string(compact.Code(0)), std::string("Z9"));
    QVERIFY(same(compact[1], expected[0]) && same(compact[2], expected[2]) &&
            same(compact[3], expected[1]));
    const std::vector<std::size_t> backwards{3, 2, 1, 0};
    QCOMPARE(compact.Rows(&backwards)[0].label, std::string());
    QCOMPARE(compact.Rows()[0].label, std::string("Zoé"));

    // One supplier narrows every figure; a chosen level lists its agencies.
    selection.supplier = "F2";
    QCOMPARE(ComputeReport(&db, selection)[1].figures, kIle);
    QCOMPARE(ComputeReport(&db, selection)[2].figures, Figures{});
    selection.supplier.clear();
    selection.mode = ReportModeFor(true, false, false);
    selection.level = "N1";
    const auto agencies = ComputeReport(&db, selection);
    QCOMPARE(agencies.size(), std::size_t(1));
    QCOMPARE(agencies[0].label, std::string("Cergy"));
    QCOMPARE(agencies[0].figures, kVal);
    QCOMPARE(ReportModeFor(false, true, false), rmNiveaux);
    QCOMPARE(ReportModeFor(true, true, true), rmUtilisateur);

    // Every figure of one report comes from one snapshot: another program's
    // write between two of its statements does not reach it, and the
    // report's lock ends with the report.
    selection = TReportSelection{};
    selection.admin = true;
    selection.year = today.year();
    selection.month = today.month();
    const std::string moreVat =
        "UPDATE data SET valeur = valeur + 1000 WHERE code_account = 'MONTANT_DEVIS_TVA'";
    int statement = 0;
    db.OnStatement = [&](const std::string&) {
        if (++statement == 2) {
            try {
                file.Exec(moreVat);
            } catch (const std::runtime_error&) {
                // Refused while the report reads: as good as not seen.
            }
        }
    };
    const auto during = ComputeReport(&db, selection);
    db.OnStatement = nullptr;
    QCOMPARE(during.size(), std::size_t(3));
    QCOMPARE(during[0].figures, kHauts);
    QCOMPARE(db.InTransaction(), false);
    file.Exec("UPDATE data SET valeur = 7 WHERE code_account = 'MONTANT_DEVIS_TVA'");
    QCOMPARE(file.Rows("SELECT COUNT(*) FROM data WHERE code_account = 'MONTANT_DEVIS_TVA' "
                       "AND valeur <> 7"),
             std::vector<std::string>{"0"});
}

void TestReport::totalsCountEachAgencyOnce() {
    // Cergy also belongs to Hauts-de-France; Évry belongs to no level.
    const QDate today = QDate::currentDate();
    const std::string month = QString("%1, %2").arg(today.year()).arg(today.month()).toStdString();
    {
        FixtureFile file(figuresSql(today) + ";INSERT INTO niveau_agence VALUES ('N3', 'A1');" +
                         "INSERT INTO dim_agence VALUES ('A4', 'Évry');" +
                         "INSERT INTO data VALUES ('MONTANT_DEVIS_VENTE_HT', " + month +
                         ", 'A4', 'U4', 'F1', 'D4', 86113.44), ('NB_DOSSIERS_TRAITES', " + month +
                         ", 'A4', 'U4', 'F1', 'D4', 2), ('NB_COMMANDES_TRAITES', " + month +
                         ", 'A4', 'U4', 'F1', 'D4', 1)");
        TABSDatabase db;
        db.DatabaseFileName = file.Path();
        TReportSelection selection;
        selection.admin = true;
        selection.year = today.year();
        selection.month = today.month();

        // The rows keep their own statements: Hauts-de-France holds Cergy's
        // figures too. Each statement of the totals reads in the rows' snapshot.
        std::vector<std::string> outside;
        int statements = 0;
        db.OnStatement = [&](const std::string& text) {
            ++statements;
            if (!db.InTransaction())
                outside.push_back(text);
        };
        TReportTotals totals;
        const auto levels = ComputeReport(&db, selection, {}, &totals);
        db.OnStatement = nullptr;
        const std::vector<std::string> hautsWithCergy = {
            "Hauts-de-France", "1000.00", "200.00", "1200.00", "280.00",
            "28.00%",          "3",       "4",      "3",       "75.00%"};
        QCOMPARE(ReportRowTexts(levels[0]), hautsWithCergy);
        QCOMPARE(statements, 1 + 3 * 6 + 6 + 6);
        QCOMPARE(outside, std::vector<std::string>{});
        // Cergy once: 1000 + 500 HT; 9 + 10 - 5.5 reminders summed, then
        // truncated; rates from the sums.
        QCOMPARE(totals.total.figures, (Figures{1500, 300, 1800, 330, 22, 13, 5, 6, 120}));
        QVERIFY(totals.hasUnattached);
        QCOMPARE(totals.unattached.figures, (Figures{86113.44, 0, 86113.44, 0, 0, 0, 2, 1, 50}));
        const auto lines = totals.Lines();
        QCOMPARE(lines.size(), std::size_t(2));
        QCOMPARE(lines[0].label, std::string("Total"));
        QCOMPARE(lines[1].label, std::string("Agences sans niveau"));
        // With the total, the month's figures of the whole file.
        QCOMPARE(totals.total.figures[rfMontantHT] + totals.unattached.figures[rfMontantHT],
                 std::stod(file.Rows("SELECT SUM(valeur) FROM data WHERE code_account = "
                                     "'MONTANT_DEVIS_VENTE_HT' AND period_year = " +
                                     std::to_string(today.year()) +
                                     " AND period_month = " + std::to_string(today.month()))[0]));

        // Évry sells nothing of Bois: no line for it.
        selection.supplier = "F2";
        totals = ComputeTotals(&db, selection, ComputeReport(&db, selection));
        QCOMPARE(totals.total.figures, kIle);
        QVERIFY(!totals.hasUnattached);
        QCOMPARE(totals.Lines().size(), std::size_t(1));

        // A sector manager sees their own level and no line for the others.
        selection = TReportSelection{};
        selection.userCode = "N3";
        selection.year = today.year();
        selection.month = today.month();
        totals = ComputeTotals(&db, selection, ComputeReport(&db, selection));
        totals.total.label = "Hauts-de-France";
        QCOMPARE(ReportRowTexts(totals.total), hautsWithCergy);
        QVERIFY(!totals.hasUnattached);

        // Other displays add their rows; a level's agencies do not overlap.
        selection.mode = rmAgences;
        selection.level = "N3";
        const auto agencies = ComputeReport(&db, selection);
        QCOMPARE(agencies.size(), std::size_t(2));
        QCOMPARE(ComputeTotals(&db, selection, agencies).total.figures,
                 ReportTotals(agencies.Rows()).figures);
    }

    // The window and the copy of everything carry both lines.
    Session s;
    s.file.Exec("INSERT INTO niveau_agence VALUES ('N3', 'A1'); "
                "INSERT INTO dim_agence VALUES ('A4', 'Évry'); "
                "INSERT INTO data VALUES ('MONTANT_DEVIS_VENTE_HT', " +
                month + ", 'A4', 'U4', 'F1', 'D4', 86113.44)");
    Pick(s.window.cblPeriode, 0);
    QCOMPARE(s.window.lvTotal->topLevelItemCount(), 2);
    QCOMPARE(toolkit::ListRowTexts(s.window.lvTotal, 0)[1], std::string("1500.00"));
    QCOMPARE(toolkit::ListRowTexts(s.window.lvTotal, 1),
             (std::vector<std::string>{"Agences sans niveau", "86113.44", "0.00", "86113.44",
                                       "0.00", "0.00%", "0", "0", "0", "0.00%"}));
    s.window.actCopierTout->trigger();
    const QStringList copied = QGuiApplication::clipboard()->text().split('\n');
    QCOMPARE(copied.size(), 7);
    QVERIFY(copied[4].startsWith("Total\t1500.00\t300.00\t1800.00\t330.00\t22.00%\t13\t"));
    QVERIFY(copied[5].startsWith("Agences sans niveau\t86113.44\t"));
    QVERIFY(
        QGuiApplication::clipboard()->mimeData()->html().contains("<td>Agences sans niveau</td>"));
}

void TestReport::csvBytes() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<TReportRow> rows = {
        {"N1", "Nord; \"Est\"", {1234.5, 246.9, 1481.4, -100, -8.1, -1, 2, 2, 100}},
        {"N2", "=SUM(A1)", {0.001, 0, 0, 5, nan, 0, 0, 0, 0}},
        {"N3", "-Sud\nOuest", {0, 0, 0, 0, 0, 12, 0, 0, 0}},
    };
    const QByteArray expected = "\xEF\xBB\xBF"
                                "Niveau;Montant HT;TVA;Montant TTC;Marge \xE2\x82\xAC;Marge %;"
                                "Nb Relance(s);Nb Devis;Nb Commandes;Transformation %\r\n"
                                "\"Nord; \"\"Est\"\"\";1234,50;246,90;1481,40;-100,00;-8,10;-1;2;2;"
                                "100,00\r\n"
                                "'=SUM(A1);0,00;0,00;0,00;5,00;n.c.;0;0;0;0,00\r\n"
                                "\"'-Sud\nOuest\";0,00;0,00;0,00;0,00;0,00;12;0;0;0,00\r\n";
    QCOMPARE(ReportCsv(rows), expected);

    TReportContext context;
    context.year = 2026;
    context.month = 11;
    context.level = "Secteur Nord";
    context.supplier = "Bois & Dérivés";
    QCOMPARE(ReportFileName(context), QString("suivi-2026-11-secteur-nord-bois-derives.csv"));
    // A very long label still gives a name every file system takes, with
    // room for another extension of up to five characters.
    context.level = std::string(10000, 'a') + "\n" + std::string(5000, 'b');
    const QString longName = ReportFileName(context);
    QVERIFY(longName.startsWith("suivi-2026-11-aaaa"));
    QVERIFY(longName.endsWith("a.csv"));
    QCOMPARE(longName.toUtf8().size(), 199);
    QCOMPARE(FrenchMonth(2026, 11), QString("novembre 2026"));
}

void TestReport::copyAndExportFromTheWindow() {
    Session s;
    TFicheQuadrivel& w = s.window;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();

    SelectRow(w.lvData, 0);
    SelectRow(w.lvData, 1);
    QTest::keyClick(w.lvData, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(),
             QString("Hauts-de-France\t0.00\t0.00\t0.00\t30.00\t0.00%\t-5\t0\t2\t0.00%\n"
                     "Île-de-France\t500.00\t100.00\t600.00\t50.00\t10.00%\t10\t1\t3\t300.00%\n"));

    // The list's context menu holds the same commands.
    QCOMPARE(w.lvData->contextMenuPolicy(), Qt::ActionsContextMenu);
    QVERIFY(w.lvData->actions().contains(w.actCopierTout));
    w.actCopierTout->trigger();
    const QStringList lines = clipboard->text().split('\n');
    QCOMPARE(lines.size(), 6); // titles, three rows, the total, the last line break
    QCOMPARE(lines[4], QString("Total\t1500.00\t300.00\t1800.00\t330.00\t22.00%\t13\t5\t6\t"
                               "120.00%"));
    QCOMPARE(lines[0], QString("Niveau\tMontant HT\tTVA\tMontant TTC\tMarge €\tMarge %\t"
                               "Nb Relance(s)\tNb Devis\tNb Commandes\tTransformation %"));
    QCOMPARE(lines[3], QString("Val-d'Oise\t1000.00\t200.00\t1200.00\t250.00\t25.00%\t9\t4\t1\t"
                               "25.00%"));
    const QString html = clipboard->mimeData()->html();
    QVERIFY2(html.contains("<td>Val-d'Oise</td><td align=\"right\">1000.00</td>"),
             qPrintable(html));
    QVERIFY(html.contains("<th>Transformation %</th>"));

    // Export: the proposed name, the same bytes as the CSV of the shown rows;
    // a refused write leaves no file and says why.
    Pick(w.cblNiveau, 3); // Val-d'Oise in French order
    // The refresh replaced the rows in place: nothing of the levels' rows
    // stays, nothing stays chosen.
    QCOMPARE(RowCount(w.lvData), 1);
    QCOMPARE(labelsOf(w.lvData), QStringList{"Cergy"});
    QVERIFY(!w.lvData->selectionModel()->hasSelection());
    QString proposed;
    const QString path = s.file.Folder() + "/export.csv";
    w.AskFileName = [&](const QString& name) {
        proposed = name;
        return path;
    };
    QTest::mouseClick(w.btnExporter, Qt::LeftButton);
    const QDate today = QDate::currentDate();
    QCOMPARE(QFileInfo(proposed).fileName(),
             QString("suivi-%1-val-d-oise.csv").arg(today.toString("yyyy-MM")));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), ReportCsv(w.ShownRows()));
    QVERIFY(w.ExportPdf(s.file.Folder() + "/export.pdf"));
    QFile pdf(s.file.Folder() + "/export.pdf");
    QVERIFY(pdf.open(QIODevice::ReadOnly) && pdf.read(5) == "%PDF-");
    const QString ink = inkWithinMargins(pdf.fileName(), 1);
    QVERIFY2(ink.isEmpty(), qPrintable(ink));

    // After the message of a refused write, the window is as the user left
    // it: its filters, its rows and the row chosen.
    MessageRecorder messages;
    Pick(w.cblFournisseur, 1);
    SelectRow(w.lvData, 0);
    const QString refused = s.file.Folder() + "/absent/export.csv";
    w.AskFileName = [&](const QString&) { return refused; };
    QTest::mouseClick(w.btnExporter, Qt::LeftButton);
    const auto texts = messages.Texts(toolkit::MessageKind::Information);
    QCOMPARE(texts.size(), std::size_t(1));
    QVERIFY2(QString::fromStdString(texts[0]).startsWith("Le fichier « " + refused + " »"),
             texts[0].c_str());
    QVERIFY(!QFile::exists(refused));
    QCOMPARE(w.cblNiveau->currentIndex(), 3);
    QCOMPARE(w.cblFournisseur->currentIndex(), 1);
    QCOMPARE(labelsOf(w.lvData), QStringList{"Cergy"});
    QVERIFY(RowSelected(w.lvData, 0));
    QVERIFY(!w.ExportPdf(refused));
    QCOMPARE(messages.messages.size(), std::size_t(2));
}

void TestReport::sortingByColumnTitle() {
    Session s;
    TFicheQuadrivel& w = s.window;
    // French order by default, though the statements give "Île-de-France"
    // last.
    const QStringList french = {"Hauts-de-France", "Île-de-France", "Val-d'Oise"};
    QCOMPARE(labelsOf(w.lvData), french);

    // Labels in French order, then reversed, then French order again.
    clickTitle(w.lvData, 0);
    QCOMPARE(labelsOf(w.lvData), french);
    QCOMPARE(w.lvData->header()->sortIndicatorSection(), 0);
    clickTitle(w.lvData, 0);
    QCOMPARE(labelsOf(w.lvData), (QStringList{"Val-d'Oise", "Île-de-France", "Hauts-de-France"}));
    clickTitle(w.lvData, 0);
    QCOMPARE(labelsOf(w.lvData), french);
    QVERIFY(!w.lvData->header()->isSortIndicatorShown());

    // Reminders as numbers: -5, 9, 10 (as texts 10 would come before 9).
    clickTitle(w.lvData, 6);
    QCOMPARE(labelsOf(w.lvData), (QStringList{"Hauts-de-France", "Val-d'Oise", "Île-de-France"}));
    clickTitle(w.lvData, 6);
    QCOMPARE(labelsOf(w.lvData), (QStringList{"Île-de-France", "Val-d'Oise", "Hauts-de-France"}));

    // A refresh keeps the sort: with supplier Acier, Île-de-France has 0.
    // The rows leaving the window follow the list, before and after.
    QCOMPARE(w.ShownRows()[0].label, std::string("Île-de-France"));
    Pick(w.cblFournisseur, 1);
    QCOMPARE(labelsOf(w.lvData), (QStringList{"Val-d'Oise", "Île-de-France", "Hauts-de-France"}));
    QCOMPARE(w.ShownRows().size(), std::size_t(3));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(ReportRowTexts(w.ShownRows()[std::size_t(i)]), toolkit::ListRowTexts(w.lvData, i));
    QCOMPARE(w.lvData->model()->index(1, 6).data().toString(), QString("0"));
    QCOMPARE(w.lvData->header()->sortIndicatorOrder(), Qt::DescendingOrder);

    // A rate that could not be computed (a margin that could not be summed)
    // stays last either way.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TReportRows rows;
    for (const auto& [code, margin] : {std::pair{"a", nan}, {"b", -1.0}, {"c", 3.0}}) {
        TReportRow row{code, code, {}};
        row.figures[rfMontantHT] = 100;
        row.figures[rfMarge] = margin;
        rows.push_back(row);
    }
    QCOMPARE(SortedOrder(rows, 5, true), (std::vector<std::size_t>{1, 2, 0}));
    QCOMPARE(SortedOrder(rows, 5, false), (std::vector<std::size_t>{2, 1, 0}));
}

void TestReport::clipboardAsSeenGuardedAndEscaped() {
    Session s;
    TFicheQuadrivel& w = s.window;
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Conversion rates 0, 25 and 300 %: ascending, then descending.
    clickTitle(w.lvData, 9);
    QCOMPARE(labelsOf(w.lvData), (QStringList{"Hauts-de-France", "Val-d'Oise", "Île-de-France"}));
    clickTitle(w.lvData, 9);
    QCOMPARE(labelsOf(w.lvData), (QStringList{"Île-de-France", "Val-d'Oise", "Hauts-de-France"}));

    // What is copied is what the user sees chosen, not the rows at those
    // places in the statements' order.
    SelectRow(w.lvData, 0);
    QTest::keyClick(w.lvData, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(),
             QString("Île-de-France\t500.00\t100.00\t600.00\t50.00\t10.00%\t10\t1\t3\t300.00%\n"));
    w.lvData->clearSelection();
    SelectRow(w.lvData, 2);
    w.actCopier->trigger();
    QVERIFY(clipboard->text().startsWith("Hauts-de-France\t0.00\t"));

    // Labels a spreadsheet would read as formulas are pasted as text, in the
    // text and in the table, as in the CSV file; the table's markup
    // characters are escaped.
    const std::vector<TReportRow> rows = {
        {"N1", "=HYPERLINK(\"http://evil.example/\",\"clic\")", kVal},
        {"N2", "+33 Lille", kIle},
        {"N3", "@SUM(A1)", kHauts},
        {"N4", "-Sud", kHauts},
        {"N5", "R&D <Nord> \"Est\" l'Ouest", kHauts},
    };
    const QStringList labels = ReportClipboardText(rows, true).split('\n');
    QCOMPARE(labels[1].section('\t', 0, 0),
             QString("'=HYPERLINK(\"http://evil.example/\",\"clic\")"));
    QCOMPARE(labels[2].section('\t', 0, 0), QString("'+33 Lille"));
    QCOMPARE(labels[3].section('\t', 0, 0), QString("'@SUM(A1)"));
    QCOMPARE(labels[4].section('\t', 0, 0), QString("'-Sud"));
    QCOMPARE(labels[5].section('\t', 0, 0), QString("R&D <Nord> \"Est\" l'Ouest"));
    // Figures keep their signs.
    QCOMPARE(labels[3].section('\t', 6, 6), QString("-5"));
    const QString html = ReportClipboardHtml(rows, false);
    QVERIFY2(html.contains("<td>'=HYPERLINK(&quot;http://evil.example/&quot;,&quot;clic&quot;)"
                           "</td>"),
             qPrintable(html));
    QVERIFY(html.contains("<td>'+33 Lille</td>"));
    QVERIFY(html.contains("<td>'@SUM(A1)</td>"));
    QVERIFY(html.contains("<td>'-Sud</td>"));
    QVERIFY(html.contains("<td>R&amp;D &lt;Nord&gt; &quot;Est&quot; l'Ouest</td>"));
    QVERIFY(html.contains("<td align=\"right\">-5</td>"));
    QVERIFY(!html.contains("<Nord>"));
}

void TestReport::contextAndEmptyReport() {
    {
        Session s;
        TFicheQuadrivel& w = s.window;
        const QString month =
            FrenchMonth(QDate::currentDate().year(), QDate::currentDate().month());
        Pick(w.cblNiveau, 3);
        Pick(w.cblFournisseur, 2);
        QCOMPARE(w.lblContexte->text(),
                 month +
                     " — Chef de secteur : Val-d'Oise — Agence : toutes — Utilisateur : tous — "
                     "Fournisseur : Bois — Base : " +
                     QString::fromStdString(s.file.Path()) +
                     " — Code utilisateur : KOVAR (administrateur)" +
                     (FixtureFile::OnServer() ? " — Connexion : postgres" : ""));
        QVERIFY(w.lblAucuneDonnee->isHidden());
        // The totals line sits outside the list, which holds the report's rows.
        QCOMPARE(RowCount(w.lvData), 1);
        QCOMPARE(w.lvTotal->topLevelItem(0)->text(0), QString("Total"));
    }

    // A user who heads no level: no row, and the window says so.
    Session other(false, "U1");
    QCOMPARE(RowCount(other.window.lvData), 0);
    QVERIFY(!other.window.lblAucuneDonnee->isHidden());
    QCOMPARE(other.window.lblAucuneDonnee->text(), QString("Aucune donnée pour cette sélection"));
    QVERIFY(other.window.lblContexte->text().endsWith(
        FixtureFile::OnServer() ? "Code utilisateur : U1 — Connexion : postgres"
                                : "Code utilisateur : U1"));
    QCOMPARE(toolkit::ListRowTexts(other.window.lvTotal, 0),
             (std::vector<std::string>{"Total", "0.00", "0.00", "0.00", "0.00", "0.00%", "0", "0",
                                       "0", "0.00%"}));
}

void TestReport::listsInFrenchOrderWithTheirCodes() {
    // Each entry as "label=code".
    auto entries = [](QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i) + "=" + QString::fromStdString(GetComboCode(list, i));
        return texts;
    };
    Session s;
    QCOMPARE(entries(s.window.cblNiveau),
             (QStringList{"<Tous>=", "Hauts-de-France=N3", "Île-de-France=N2", "Val-d'Oise=N1"}));

    // Accents and case decide only between otherwise equal names.
    s.file.Exec("INSERT INTO dim_niveau VALUES ('N5', 'éclair'), ('N6', 'Eclair'), ('N7', 'Zoé');"
                "INSERT INTO dim_utilisateur VALUES ('N5', 'Élodie'), ('N6', 'Zacharie'),"
                "  ('N7', 'Ève')");
    TFicheParamNiveauAgence admin(nullptr);
    admin.SetDatabase(&s.db);
    ShowForm(admin);
    QCOMPARE(entries(admin.cblNiveaux),
             (QStringList{"Eclair=N6", "éclair=N5", "Hauts-de-France=N3", "Île-de-France=N2",
                          "Val-d'Oise=N1", "Zoé=N7"}));
    // The level list of the level window, by its head's name.
    admin.close();
    TFicheParamNiveau heads(nullptr);
    heads.SetDatabase(&s.db);
    ShowForm(heads);
    QCOMPARE(heads.lvNiveau->topLevelItemCount(), 3);
    QCOMPARE(heads.lvNiveau->topLevelItem(1)->text(0), QString("Ève"));
    QCOMPARE(GetRowCode(heads.lvNiveau, 1), std::string("N7"));
    QCOMPARE(GetRowCode(heads.lvNiveau, 2), std::string("N6"));

    // The window's filter lists keep their entries compactly: an entry
    // renamed or moved keeps its code, the "all" entry has none, clearing
    // empties them.
    QComboBox* levels = s.window.cblNiveau;
    levels->setItemText(1, "Hauts");
    levels->removeItem(2);
    QCOMPARE(entries(levels), (QStringList{"<Tous>=", "Hauts=N3", "Val-d'Oise=N1"}));
    QCOMPARE(FindComboCode(levels, "N1"), 2);
    QCOMPARE(FindComboCode(levels, "N3", 2), -1);
    QCOMPARE(FindComboCode(levels, "N"), -1);
    QCOMPARE(FindComboCode(admin.cblNiveaux, "N2"), 3); // a list with code items
    levels->setCurrentIndex(2);
    QCOMPARE(levels->currentText(), QString("Val-d'Oise"));
    ClearComboCodes(levels);
    QCOMPARE(levels->count(), 0);
    QCOMPARE(GetComboCode(levels, 0), std::string());

    // Rows are put in French order in place, by cycles of moves: the result
    // is that of a stable sort, equal labels in the order they came.
    const char* names[] = {"Zoé", "éclair", "Eclair", "Île", "Ivry", "Abbeville", "eclair", "Évry"};
    std::vector<std::pair<std::string, int>> rows;
    unsigned seed = 7;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245u + 12345u;
        rows.emplace_back(names[(seed >> 16) % 8], i);
    }
    auto expected = rows;
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return FrenchCompare(a.first, b.first) < 0;
    });
    SortInFrenchOrder(rows, [](const auto& row) { return row.first; });
    QVERIFY(rows == expected);
}

void TestReport::longTablesContinueOnFurtherPages() {
    QTemporaryDir dir;
    TReportContext context;
    context.year = 2026;
    context.month = 11;
    // Whatever the number of rows, each row and the totals line are printed
    // once, the totals after the last row, each page numbered out of the
    // whole, the heading on the first page only.
    for (int count = 0; count <= 70; ++count) {
        std::vector<TReportRow> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(
                {"N1", QString("Ligne %1").arg(i, 3, 10, QChar('0')).toStdString(), kVal});
        const QString path =
            printToPdf(dir.filePath(QString("report-%1.pdf").arg(count)), rows, context);
        const QStringList pages = PdfPageTexts(path);
        QVERIFY2(!pages.isEmpty(), qPrintable(path));
        const QString all = pages.join('\n');
        for (int i = 0; i < count; ++i)
            QVERIFY2(all.count(QString("Ligne %1 ").arg(i, 3, 10, QChar('0'))) == 1,
                     qPrintable(QString("%1 rows, row %2:\n%3").arg(count).arg(i).arg(all)));
        QCOMPARE(all.count(QRegularExpression("^Total ", QRegularExpression::MultilineOption)), 1);
        QVERIFY(pages.last().contains(
            QRegularExpression("^Total ", QRegularExpression::MultilineOption)));
        QCOMPARE(all.count("Aucune donnée pour cette sélection"), count == 0 ? 1 : 0);
        QCOMPARE(all.count("Tableau de suivi"), 1);
        QVERIFY(pages[0].contains("Tableau de suivi"));
        for (int page = 0; page < pages.size(); ++page) {
            QVERIFY2(pages[page].contains(
                         QRegularExpression(QString("Imprimé le [^\n]* Page %1 / %2\\s*$")
                                                .arg(page + 1)
                                                .arg(pages.size()))),
                     qPrintable(pages[page]));
            QCOMPARE(pages[page].count("Transformation %"), 1);
        }
        if (count <= 5)
            QCOMPARE(pages.size(), qsizetype(1));
    }
    const std::vector<TReportRow> many(200, TReportRow{"N1", "Nord", kVal});
    const QString path = printToPdf(dir.filePath("report-200.pdf"), many, context);
    QVERIFY(PdfPageTexts(path).size() > 3);
}

void TestReport::printedColumnsFitWholeFigures() {
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QTemporaryDir dir;
    TReportContext context;
    context.year = 2026;
    context.month = 11;
    context.database = "/srv/ventes.db";
    context.userCode = "N1";

    // Figures summing to a total of twelve digits before the decimal comma,
    // over more rows than one page holds.
    std::vector<TReportRow> rows;
    for (int i = 0; i < 44; ++i)
        rows.push_back({"A" + std::to_string(i),
                        "Agence " + std::to_string(i + 10),
                        {3e9, 6e8, 3.6e9, 7.5e8, 25, 9, 4, 1, 25}});
    rows.back().figures = {-5543210987.66, 200, 1200, 250, 25, 9, 4, 1, 25};
    const QString twoPages = printToPdf(dir.filePath("two-pages.pdf"), rows, context);
    const QStringList pages = PdfPageTexts(twoPages);
    QCOMPARE(pages.size(), qsizetype(2));
    QVERIFY2(pages[1].contains("123456789012,34"), qPrintable(pages[1]));
    // Every figure whole: the VAT and tax-inclusive totals, a negative row.
    QVERIFY2(pages[1].contains("25800000200,00"), qPrintable(pages[1]));
    QVERIFY2(pages[1].contains("154800001200,00"), qPrintable(pages[1]));
    QVERIFY2(pages[1].contains("-5543210987,66"), qPrintable(pages[1]));
    for (const QString& page : pages)
        QVERIFY2(!page.contains(QChar(0x2026)), qPrintable(page));
    QVERIFY2(pages[0].contains(QRegularExpression("Page 1 / 2\\s*$")), qPrintable(pages[0]));
    QVERIFY2(pages[1].contains(QRegularExpression("Page 2 / 2\\s*$")), qPrintable(pages[1]));
    for (int page = 1; page <= 2; ++page) {
        const QString ink = inkWithinMargins(twoPages, page);
        QVERIFY2(ink.isEmpty(), qPrintable(ink));
    }

    // Every column as wide as twelve digits: the font gets smaller, nothing
    // is cut (the totals line's rates come from its sums).
    const double big = 123456789012.34;
    const QString wide =
        printToPdf(dir.filePath("wide.pdf"),
                   {{"A1",
                     "Agence de Villeneuve-d'Ascq",
                     {big, big, big, big, big, 2147483647, 2147483647, 2147483647, big}}},
                   context);
    const QStringList widePage = PdfPageTexts(wide);
    QCOMPARE(widePage.size(), qsizetype(1));
    QVERIFY2(!widePage[0].contains(QChar(0x2026)) &&
                 widePage[0].contains("Agence de Villeneuve-d'Ascq") &&
                 widePage[0].count("123456789012,34") == 6 + 4 &&
                 widePage[0].count("2147483647") == 3 + 3,
             qPrintable(widePage[0]));
    QVERIFY2(inkWithinMargins(wide, 1).isEmpty(), qPrintable(inkWithinMargins(wide, 1)));

    // A label too long for the page gives way: the figures stay whole, the
    // label alone ends with "…".
    const std::string longLabel = "Agence " + std::string(300, 'M') + " fin";
    const QString oneRow =
        printToPdf(dir.filePath("long-label.pdf"),
                   {{"A1", longLabel, {123456789012.34, 0, 0, 0, 0, 0, 0, 0, 0}}}, context);
    const QStringList single = PdfPageTexts(oneRow);
    QCOMPARE(single.size(), qsizetype(1));
    QVERIFY2(single[0].count("123456789012,34") == 2, qPrintable(single[0]));
    QVERIFY2(single[0].contains(QChar(0x2026)) && !single[0].contains(" fin"),
             qPrintable(single[0]));
    QVERIFY2(single[0].contains(QRegularExpression("Page 1 / 1\\s*$")), qPrintable(single[0]));
    const QString ink = inkWithinMargins(oneRow, 1);
    QVERIFY2(ink.isEmpty(), qPrintable(ink));
}

void TestReport::commandLineEqualsCopyAll() {
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    Session s;
    Pick(s.window.cblNiveau, 3);
    Pick(s.window.cblFournisseur, 1);
    QTest::mouseClick(s.window.btnCopierTout, Qt::LeftButton);
    // The clipboard shows rates with "%"; the CSV holds the numbers under the
    // same titles.
    QStringList lines = QGuiApplication::clipboard()->text().split('\n');
    // The file holds the rows alone, without the totals line.
    QVERIFY(lines[lines.size() - 2].startsWith("Total\t"));
    lines.removeAt(lines.size() - 2);
    for (int i = 1; i < lines.size(); ++i)
        lines[i].remove('%');
    const QString copied = lines.join('\n').replace('\t', ';');
    QVERIFY(copied.contains("Cergy;1000,00;200,00;1200,00;250,00;25,00;9;4;1;25,00\n"));

    const QString path = QString::fromStdString(s.file.Path());
    const Run run = runReport({path, "KOVAR", "--level", "N1", "--supplier", "F1"});
    QCOMPARE(run.status, 0);
    QVERIFY(run.out.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(QString::fromUtf8(run.out.mid(3)).replace("\r\n", "\n"), copied);

    // The same bytes into a file, and the same rows as the window for the
    // user's own level.
    const QString output = s.file.Folder() + "/out.csv";
    QCOMPARE(
        runReport({path, "KOVAR", "--level", "N1", "--supplier", "F1", "--output", output}).status,
        0);
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), run.out);
    const Run own = runReport({path, "N2", "--month", QDate::currentDate().toString("yyyy-MM")});
    QCOMPARE(own.status, 0);
    QVERIFY(
        own.out.endsWith("\r\nÎle-de-France;500,00;100,00;600,00;50,00;10,00;10;1;3;300,00\r\n"));
    QCOMPARE(own.out.count('\n'), 2);
    // Every level in French order, as the window shows them.
    const QList<QByteArray> levels = runReport({path, "KOVAR"}).out.split('\n');
    QCOMPARE(levels.size(), 5);
    QVERIFY(levels[1].startsWith("Hauts-de-France;"));
    QVERIFY(levels[2].startsWith("Île-de-France;"));
    QVERIFY(levels[3].startsWith("Val-d'Oise;"));
}

void TestReport::commandLineErrors() {
    FixtureFile file(figuresSql(QDate::currentDate()));
    const QString path = QString::fromStdString(file.Path());
    const QString tooOld = QDate::currentDate().addMonths(-13).toString("yyyy-MM");
    struct Case {
        QStringList args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{}, 2, "obligatoires"},
        {{path, "KOVAR", "--colour", "x"}, 2, "option inconnue : --colour"},
        {{path, "KOVAR", "--month", "2026-13"}, 2, "--month attend un mois AAAA-MM"},
        {{path, "KOVAR", "--month", "26-01"}, 2, "--month attend un mois AAAA-MM"},
        {{path, "KOVAR", "--month", "2026-1x"}, 2, "--month attend un mois AAAA-MM"},
        {{path, "KOVAR", "--month", tooOld}, 1, "n'a aucun chiffre dans cette base"},
        {{path, "INCONNU"}, 1, "utilisateur inconnu : « INCONNU »"},
        {{path, "KOVAR", "--agency", "A1"}, 2, "--agency demande aussi --level"},
        {{path, "KOVAR", "--level", "N9"}, 1, "chef de secteur inconnu pour cette sélection : N9"},
        {{path, "N2", "--level", "N1"}, 1, "chef de secteur inconnu"},
        {{path, "KOVAR", "--level", "N1", "--agency", "A2"}, 1, "agence inconnue"},
        {{path, "KOVAR", "--supplier", "F9"}, 1, "fournisseur inconnu"},
        {{file.Folder() + "/absent.db", "KOVAR"}, 1, "n'existe pas"},
        {{path, "KOVAR", "--output", file.Folder() + "/absent/x.csv"},
         1,
         "n'a pas pu être écrit : le dossier « "},
        {{path, "KOVAR", "--output", file.Folder()}, 1, "n'a pas pu être écrit : c'est un dossier"},
        {{path, "KOVAR", "--level", ""}, 1, "chef de secteur inconnu"},
        {{path, "", "--level", ""}, 1, "chef de secteur inconnu"},
        {{path, "KOVAR", "--level", "N1", "--agency", ""}, 1, "agence inconnue"},
    };
    // A level whose code is empty covers the whole company: it is no level.
    file.Exec("INSERT INTO dim_niveau VALUES ('', 'Toute la société');"
              "INSERT INTO dim_agence VALUES ('', 'Agence sans code');"
              "INSERT INTO niveau_agence VALUES ('', 'A1'), ('', 'A2'), ('N1', '');"
              "INSERT INTO dim_fournisseur VALUES ('', 'Sans code')");
    for (const Case& c : cases) {
        const Run run = runReport(c.args);
        QVERIFY2(run.status == c.status, qPrintable(c.args.join(' ') + " → " + run.err));
        QVERIFY2(run.err.contains(QString::fromUtf8(c.says)), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }
    QVERIFY(!QFile::exists(file.Folder() + "/absent.db"));

    // Nor is an empty user code anybody's: a header and no row.
    const Run nobody = runReport({path, ""});
    QCOMPARE(nobody.status, 0);
    QCOMPARE(nobody.out.count('\n'), 1);
    const Run all = runReport({path, "KOVAR"});
    QCOMPARE(all.out.count('\n'), 4);
    QVERIFY(!all.out.contains("Toute la soci"));

    // A reader refused the figures is not told of a write.
    if (FixtureFile::OnServer()) {
        file.MakeRoles();
        file.MapLogin("lecteur_essai", "N1");
        file.Exec("REVOKE SELECT ON data FROM quadrivel_lecteur");
        const Run refused = runReport({QString::fromStdString(file.UriAs("lecteur_essai")), "N1"});
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.err.contains("Le serveur refuse cette opération"),
                 qPrintable(refused.err));
        QVERIFY2(!refused.err.contains("modifié"), qPrintable(refused.err));
    }
}

void TestReport::commandLineFollowsTheLoginsRights() {
    if (!FixtureFile::OnServer())
        return; // a file has no roles: whoever reads the file reads every figure
    // Île-de-France's head, with the administrator's code: the same rows from
    // the command line as in the window, Île-de-France's alone.
    Session s;
    s.file.MakeRoles();
    s.file.MapLogin("lecteur_essai", "N2");
    const std::string reader = s.file.UriAs("lecteur_essai");
    s.db.Close();
    s.db.DatabaseFileName = reader;
    s.window.FormActivate();
    QCOMPARE(labelsOf(s.window.lvData), QStringList{"Île-de-France"});
    const Run levels = runReport({QString::fromStdString(reader), "KOVAR"});
    QCOMPARE(levels.status, 0);
    QCOMPARE(levels.out, ReportCsv(s.window.ShownRows()));
    QVERIFY(levels.out.endsWith(
        "\r\nÎle-de-France;500,00;100,00;600,00;50,00;10,00;10;1;3;300,00\r\n"));

    Pick(s.window.cblNiveau, 1);
    const Run agencies = runReport({QString::fromStdString(reader), "KOVAR", "--level", "N2"});
    QCOMPARE(agencies.status, 0);
    QCOMPARE(agencies.out, ReportCsv(s.window.ShownRows()));
    QCOMPARE(labelsOf(s.window.lvData), QStringList{"Paris"});

    // Another level, or its agency, is unknown to this login.
    const Run other = runReport({QString::fromStdString(reader), "KOVAR", "--level", "N1"});
    QCOMPARE(other.status, 1);
    QVERIFY2(other.err.contains("chef de secteur inconnu"), qPrintable(other.err));
    QVERIFY(other.out.isEmpty());
    QCOMPARE(runReport({QString::fromStdString(reader), "KOVAR", "--level", "N2", "--agency", "A1"})
                 .status,
             1);
}

void TestReport::commandLineMonths() {
    // Figures 20 months ago, outside the months the window lists.
    const QDate today = QDate::currentDate();
    const QDate old = today.addMonths(-20);
    FixtureFile file(figuresSql(today) + ";INSERT INTO data VALUES ('NB_RELANCES', " +
                     std::to_string(old.year()) + ", " + std::to_string(old.month()) +
                     ", 'A1', 'U1', 'F1', 'D1', 4)");
    const QString path = QString::fromStdString(file.Path());
    auto month = [](const QDate& date) { return date.toString("yyyy-MM"); };
    // The newest and the oldest of the window's months, with or without
    // figures.
    const Run newest = runReport({path, "N1", "--month", month(today)});
    QCOMPARE(newest.status, 0);
    QVERIFY(
        newest.out.endsWith("\r\nVal-d'Oise;1000,00;200,00;1200,00;250,00;25,00;9;4;1;25,00\r\n"));
    const Run oldest = runReport({path, "N1", "--month", month(today.addMonths(-12))});
    QCOMPARE(oldest.status, 0);
    QVERIFY(oldest.out.endsWith("\r\nVal-d'Oise;0,00;0,00;0,00;0,00;0,00;0;0;0;0,00\r\n"));
    // A month with figures, however old.
    const Run older = runReport({path, "N1", "--month", month(old)});
    QVERIFY2(older.status == 0, qPrintable(older.err));
    QVERIFY(older.out.endsWith("\r\nVal-d'Oise;0,00;0,00;0,00;0,00;0,00;4;0;0;0,00\r\n"));
    // The month before it holds none.
    const Run empty = runReport({path, "N1", "--month", month(old.addMonths(-1))});
    QCOMPARE(empty.status, 1);
    QVERIFY(empty.out.isEmpty());
}

void TestReport::overflowingSumIsNotComputable() {
    // Two amounts of Lille whose sum passes the largest double: SQLite sums
    // to infinity, PostgreSQL refuses the sum; both show the figure as not
    // computable, and every other figure of the report is read.
    const QDate today = QDate::currentDate();
    const std::string month = std::to_string(today.year()) + ", " + std::to_string(today.month());
    FixtureFile file(figuresSql(today) + "INSERT INTO data VALUES ('MONTANT_DEVIS_VENTE_HT', " +
                     month + ", 'A3', 'U4', 'F1', 'D8', 1e308), ('MONTANT_DEVIS_VENTE_HT', " +
                     month + ", 'A3', 'U4', 'F1', 'D9', 1e308);");
    TABSDatabase db;
    db.DatabaseFileName = file.Path();
    TReportSelection selection;
    selection.admin = true;
    selection.year = today.year();
    selection.month = today.month();
    const auto levels = ComputeReport(&db, selection);
    QCOMPARE(levels.size(), std::size_t(3));
    QVERIFY(std::isinf(levels[0].figures[rfMontantHT]));
    QCOMPARE(levels[1].figures, kIle);
    QCOMPARE(levels[2].figures, kVal);
    QVERIFY(ReportCsv({levels[0]})
                .endsWith("\r\nHauts-de-France;n.c.;0,00;n.c.;30,00;0,00;-5;0;2;0,00\r\n"));
    QVERIFY(!db.InTransaction());
}

void TestReport::passwordNeverShown() {
    // The context line (and the printed page's, which shows the database the
    // same way).
    TReportContext context;
    context.year = 2026;
    context.month = 11;
    context.database = "postgresql://lea:s3cret@db.local/ventes?password=s3cret&sslmode=require";
    context.userCode = "U1";
    const QString line = ReportContextLine(context);
    QVERIFY2(line.contains("Base : postgresql://lea@db.local/ventes?sslmode=require"),
             qPrintable(line));
    QVERIFY(!line.contains("s3cret"));
}

void TestReport::unreadableFileAndFullDiskInFrench() {
    if (FixtureFile::OnServer())
        return; // a file's and a disk's refusals
    FixtureFile file(figuresSql(QDate::currentDate()));
    const QString path = QString::fromStdString(file.Path());

    // A file its user may not read: told it cannot be opened, not that it
    // is read-only. Root reads any file: the report runs as nobody then.
    QVERIFY(QFile::setPermissions(file.Folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner |
                                                     QFileDevice::ExeOther));
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    QStringList asUser{QStringLiteral(QUADRIVEL_REPORT_PROGRAM), path, "KOVAR"};
    if (geteuid() == 0)
        asUser = QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups"} + asUser;
    QProcess process;
    process.start(geteuid() == 0 ? QStringLiteral("setpriv") : asUser.takeFirst(), asUser);
    QVERIFY(process.waitForFinished(60000));
    const QString refused = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(refused.contains("Le fichier de base de données ne peut pas être ouvert."),
             qPrintable(refused));
    QVERIFY2(!refused.contains("lecture seule"), qPrintable(refused));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    // A full disk: a small file system of its own, filled, in a mount
    // namespace of a child process (unprivileged through a user namespace).
    const QString full = file.Folder() + "/plein";
    QVERIFY(QDir().mkpath(full));
    const QString script = QString("mount -t tmpfs -o size=64k tmpfs '%1' || exit 99; "
                                   "cat /dev/zero > '%1/remplissage' 2>/dev/null; "
                                   "exec '%2' '%3' KOVAR --output '%1/suivi.csv'")
                               .arg(full, QStringLiteral(QUADRIVEL_REPORT_PROGRAM), path);
    process.start("unshare", QStringList{geteuid() == 0 ? "-m" : "-rm", "sh", "-c", script});
    QVERIFY(process.waitForFinished(60000));
    const QString diskFull = QString::fromUtf8(process.readAllStandardError());
    // unshare itself refused (a chroot, a container): no namespace to mount in.
    if (process.exitCode() == 99 || diskFull.startsWith("unshare:"))
        QSKIP("no mount namespace on this machine: the full disk cannot be made");
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(diskFull.contains("n'a pas pu être écrit : disque plein"), qPrintable(diskFull));
    QVERIFY2(!diskFull.contains("Unknown error"), qPrintable(diskFull));
}

QTEST_MAIN(TestReport)
#include "test_report.moc"
