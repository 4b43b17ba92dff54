// substation-report: the breaker performance report of the active substation, shown in the report
// engine's preview. It takes no arguments and always ends with exit code 0: after the report,
// after the connection message and after the error display alike.
#include "app/application.h"
#include "app/application_texts.h"
#include "app/unit1.h"

#include <QString>

int main(int /*argc*/, char** argv) {
    app::TApplication Application(argv[0]);
    Application.Initialize();
    Application.SetMainFormOnTaskBar(true);
    Application.SetTitle(QString::fromUtf16(app::kApplicationTitle));
    app::TForm1* Form1 = nullptr;
    // In the normal course the form's creation handler ends the process; the lines below run
    // only when an error left it, which the error display has shown by now.
    Application.CreateForm(Form1);
    Application.Run();
    return 0;
}
