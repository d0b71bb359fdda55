#pragma once
// The road of one invoice through the program's windows, as a new user walks it: the program starts
// on an empty installation folder and runs the new-company wizard; the registers get a customer, two
// products, their NCM classes, a nature and a condition; an invoice is keyed in, sent to the
// loopback stand-in of the tax authority, printed and mailed through the SMTP stand-in; its first
// instalment is received and the receivables report lists the rest; a correction letter is sent,
// then, once the receipt is undone, the invoice is cancelled. Each window leaves its picture,
// numbered in the order of the road, under build/test-artifacts/<area>/ unless the pictures are off.
//
// The road test and its benchmark walk it through this one fixture.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/notifier.h"
#include "support/sefaz_stub.h"
#include "support/smtp_stub.h"
#include "support/testenv.h"

namespace velq::test {

// Questions the road answers "Não": looking the address up on the network, opening a file or a
// spreadsheet, an update. Everything else the user confirms.
class RoadNotifier : public velq::ScriptedNotifier {
public:
    int ask(const std::string& text, const std::vector<std::string>& buttons, const std::string& title) override;
};

class RoadWalk : public AppTest {
protected:
    // A fresh installation folder with the stand-ins and the test certificates; `area` and
    // `schemasDir` are set by the test before.
    void SetUp() override;
    void TearDown() override;

    // The whole road from the program's start on the empty folder to the main menu closed again;
    // without `events` it stops after the receipt (no correction letter, no cancellation).
    void walk(bool events = true);

    // The steps, each run from the main menu (or the list of invoices).
    void wizard();
    void registers(QWidget* menu);
    void invoice(QWidget* menu);
    void send(QWidget* list);
    void danfeAndMail(QWidget* list);
    void receipt(QWidget* menu);
    void correction(QWidget* menu);
    void cancellation(QWidget* menu);

    // The picture of the window, numbered in the order of the road (nothing when pictures are off).
    void picture(QWidget* w, const std::string& name);
    // The same, as drawn, without the frame and size check (the print previews are taller than a
    // 1024 x 768 screen).
    void rawPicture(QWidget* w, const std::string& name);
    // Runs the action, then hands its time in milliseconds to `lap` under the step's name.
    void timed(const char* step, const std::function<void()>& action);

    std::string shown() const;
    std::string lastMessage() const;
    void openTile(QWidget* menu, const char* group, const char* tile);
    std::string titleWhere() const;
    std::string titles() const;   // instalment:status:pending of the invoice's titles

    std::string area = "road";
    std::string schemasDir;
    bool pictures = true;
    std::function<void(const char* step, double ms)> lap;

    std::shared_ptr<RoadNotifier> road;
    std::unique_ptr<SefazStub> sefaz;
    std::unique_ptr<SmtpStub> smtp;
    int pictureCount = 0;
    std::string city;                // São Paulo in the municipality register
    std::string nature, condition;   // their codes as the registers gave them
    std::string number, key;         // the invoice's
};

}  // namespace velq::test
