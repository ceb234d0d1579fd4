#include "text_pages.h"

#include "newt_handles.h"
#include "text_rules.h"

const char help_page_text[] =
    "This console reports Ondrela status. Status pages are read-only. F12 opens a confirmed root maintenance shell.\n"
    "\n"
    "Screen fields\n"
    "\n"
    "State is the result of the stage currently controlling Ondrela.\n"
    "In stage is how long that stage has been active.\n"
    "Activity describes what the stage is doing.\n"
    "Node is the name confirmed by Vorn. It remains unassigned before discovery or registration.\n"
    "Serial is the hardware serial reported by firmware. The title shows the assigned node, or the local hostname "
    "before assignment, followed by the serial when available.\n"
    "\n"
    "Interface is the selected management device. Method is DHCP, Static, or SLAAC/DHCPv6. Address and MAC identify "
    "that interface.\n"
    "\n"
    "Vorn server is the endpoint supplied by the management node. Vorn contact can be:\n"
    "  Not configured - no endpoint was supplied.\n"
    "  Waiting - services have not tried the endpoint yet.\n"
    "  Network ready - the management interface is ready.\n"
    "  Contacting - Ondrela is waiting for vornd.\n"
    "  Action received - vornd returned the operation Ondrela must run.\n"
    "  Failed - vornd could not be reached or did not return an action.\n"
    "\n"
    "Action is the operation assigned by Vorn. Target names its image or argument. Progress shows retries or "
    "completion.\n"
    "\n"
    "Ondrela states\n"
    "\n"
    "  STARTING - boot services are starting.\n"
    "  IDLE - Ondrela is waiting for an assigned action.\n"
    "  WAITING_FOR_LINK - no usable management route exists.\n"
    "  CONFIGURING_NETWORK - Ondrela is applying network settings.\n"
    "  CONTACTING_VORN - Ondrela is waiting for vornd.\n"
    "  ACTION_RECEIVED - vornd returned an action. The node may still be unassigned.\n"
    "  RUNNING - Ondrela is executing the action.\n"
    "  READY - the current stage completed successfully.\n"
    "  DEGRADED - Ondrela can continue, but a retry or operator check is needed.\n"
    "  FAILED - Ondrela cannot continue. Read Error and Recovery.\n"
    "\n"
    "Keys\n"
    "\n"
    "  F2 opens diagnostics.\n"
    "  F3 opens recent Ondrela logs and follows new entries. Scroll up to pause following; press End to resume.\n"
    "  F12 asks before opening a root maintenance shell. Exit returns here.\n"
    "  Up and Down scroll this page.";

void clean_page_text(char *destination, size_t size, const char *text)
{
    copy_printable_lines(destination, size, text);
}

window_end show_text_page(screen_session &session, const char *title, const char *text, int back_key,
                          const char *help_line)
{
    if (stop_was_requested(session))
        return window_end::stop;
    // The diagnostics report carries file names as the directories list them; the
    // textbox draws bytes as they come, so only printable text and line breaks reach it.
    char page_text[text_page_capacity];
    clean_page_text(page_text, sizeof page_text, text);

    // Declared in the reverse of the tear-down order: form, help line, window.
    newt_window_guard window;
    window.open_centered(72, 19, title);
    newt_help_line_guard help;
    unique_newt_form form(sym_newtForm(nullptr, nullptr, NEWT_FLAG_NOF12));
    newtComponent textbox = sym_newtTextbox(1, 1, 68, 17, NEWT_FLAG_SCROLL | NEWT_FLAG_WRAP);
    sym_newtTextboxSetText(textbox, page_text);
    sym_newtFormAddComponent(form.get(), textbox);
    sym_newtFormAddHotKey(form.get(), back_key);
    sym_newtFormAddHotKey(form.get(), text_page_escape_key);
    // The page's text never changes while it is open; the one-second timer only lets it
    // look at the events as every window does.
    sym_newtFormSetTimer(form.get(), 1000);
    watch_for_screen_events(form.get());
    help.push(help_line);

    return run_window(session, form.get(), [&](const newtExitStruct &exit, window_end *end) {
        *end = window_end::closed;
        return exit.reason == newtExitStruct::NEWT_EXIT_HOTKEY &&
               (exit.u.key == back_key || exit.u.key == text_page_escape_key);
    });
}
