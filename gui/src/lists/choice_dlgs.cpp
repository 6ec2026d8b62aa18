// choice_dlgs.cpp --
//
//     The two modal choice dialogs and the functions that run them. The
//     dialog must be able to start with no radio button on (OK then
//     answers -1), but a GTK radio group always has one button on, and
//     GTK keeps even a wxRB_SINGLE button on for good. So the buttons
//     form one group with a hidden last member that is on when none of
//     the visible ones is.

#include <kiv/gui/list_ctrl.h>

#include <kiv/core/i_core.h>
#include <kiv/core/i_string.h>
#include <kiv/gui/image_manager.h>

#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <new>

namespace kiv {

// Copies each choice into a string collection in order, so row i of the list is choice i. It
// builds a virtual report list over those strings, then lays out the message, list, separator and
// OK/Cancel buttons. In single mode, activating a row ends the dialog with OK.
multi_choice_dlg::multi_choice_dlg(wxWindow* parent, const wxString& title, const wxString& message,
                                   const wxArrayString& choices, bool single, int image)
    : wxDialog(parent, wxID_ANY, title), choices_(kiv_create_col()) {
    // When kiv_create_col fails, nothing is copied and the rows are later given a null collection.
    if (choices_) {
        choices_->reserve(static_cast<unsigned>(choices.size()));
        for (const wxString& choice : choices) {
            auto_ptr_t<i_string> text(kiv_create_string(choice.utf8_str()));
            // A string that cannot be made aborts the whole dialog. Skipping it would shift every
            // later row off its index in `choices`, and those indices are what get_selections
            // reports.
            if (!text)
                throw std::bad_alloc();
            choices_->add_item(text.get());
        }
    }
    rows_.reset(new string_list_container(image));
    rows_->addref();

    // wxLC_VIRTUAL makes the list ask rows_ for each row's text instead of storing items.
    // wxLC_SINGLE_SEL allows at most one selected row.
    long style = wxLC_HRULES | wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER;
    if (single)
        style |= wxLC_SINGLE_SEL;
    list_ = new list_ctrl(this, rows_.get(), wxSize(300, 300), static_cast<unsigned long>(style));
    list_->use_db_click(true);
    // The single column is 300 wide, the same as the list's width, so the text fills the list
    // without a header.
    list_->InsertColumn(0, wxString(), wxLIST_FORMAT_LEFT, 300);
    // The shared icons stay the manager's: the list only borrows them.
    if (kiv_core() != nullptr) {
        auto_ptr_t<i_object> manager(kiv_core()->get_service("svc_gui_image_manager"));
        if (i_image_manager* images = kiv_cast_i_image_manager(manager.get()))
            list_->SetImageList(images->get_image_list(), wxIMAGE_LIST_SMALL);
    }

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, message), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    sizer->Add(list_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    sizer->AddSpacer(15);
    sizer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0,
               wxEXPAND | wxLEFT | wxRIGHT, 10);
    if (wxSizer* buttons = CreateButtonSizer(wxOK | wxCANCEL))
        sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizer(sizer);
    sizer->SetSizeHints(this);
    Centre(wxBOTH);

    // The rows are tied to the list only after the list is built and laid out.
    rows_->set_objects(list_, choices_.get());
    // In multi mode, activation is not bound, so a double-click or Enter only selects and never
    // closes the dialog.
    if (single)
        list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &multi_choice_dlg::on_activate, this);
}

multi_choice_dlg::~multi_choice_dlg() {
    // The list asks its rows while it is destroyed with the dialog's
    // children; it must not find a dangling container then.
    if (list_ != nullptr) {
        // With the count at zero, the list has no row to ask its container about while it is torn
        // down.
        list_->SetItemCount(0);
        list_->Destroy();
        list_ = nullptr;
    }
}

// Walks the selected rows with GetNextItem, starting from -1. With rows 1 and 3 selected the
// result is {1, 3}. With none selected it is empty, the same as Cancel gives through
// kiv_get_multi_choice.
wxArrayInt multi_choice_dlg::get_selections() const {
    wxArrayInt result;
    long item = -1;
    while ((item = list_->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1)
        result.Add(static_cast<int>(item));
    return result;
}

// Out-of-range indices are ignored: 5 or -2 with three rows does nothing. A valid row is selected,
// focused and scrolled into view.
void multi_choice_dlg::set_selection(long index) {
    if (index < 0 || index >= list_->GetItemCount())
        return;
    list_->SetItemState(index, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                        wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list_->EnsureVisible(index);
}

void multi_choice_dlg::on_activate(wxListEvent&) {
    EndModal(wxID_OK);
}

// The first visible button carries wxRB_GROUP and opens the group; every later button, including
// none_, joins it.
choice_dlg::choice_dlg(wxWindow* parent, const wxString& title, const wxString& message,
                       const wxArrayString& choices, unsigned int selection)
    : wxDialog(parent, wxID_ANY, title) {
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    if (!message.empty())
        sizer->Add(new wxStaticText(this, wxID_ANY, message), 0, wxALL, 10);
    for (size_t i = 0; i < choices.size(); ++i) {
        wxRadioButton* button = new wxRadioButton(this, wxID_ANY, choices[i], wxDefaultPosition,
                                                  wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        buttons_.push_back(button);
        sizer->Add(button, 0, wxLEFT | wxRIGHT, 15);
        sizer->AddSpacer(5);
    }
    // Made last and without wxRB_GROUP, so it closes the same group as the visible buttons.
    none_ = new wxRadioButton(this, wxID_ANY, wxString());
    none_->Hide();
    // Any out-of-range selection turns on the hidden button instead. With three choices, 3 or
    // UINT_MAX leaves every visible button off.
    if (selection < buttons_.size())
        buttons_[selection]->SetValue(true);
    else
        none_->SetValue(true);
    sizer->AddSpacer(10);
    if (wxSizer* buttons = CreateButtonSizer(wxOK | wxCANCEL))
        sizer->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
    SetSizer(sizer);
    sizer->SetSizeHints(this);
}

// none_ is not in buttons_, so when it is the one that is on, the loop finds nothing and the
// answer is -1.
int choice_dlg::get_selection() const {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->GetValue())
            return static_cast<int>(i);
    return -1;
}

// Empty choices give -1 without showing a dialog. Cancel, or OK with no button picked, also gives
// -1.
int kiv_get_single_choice(wxWindow* parent, const wxString& title, const wxString& message,
                          const wxArrayString& choices, unsigned int selection) {
    if (choices.empty())
        return -1;
    choice_dlg dialog(parent, title, message, choices, selection);
    return dialog.ShowModal() == wxID_OK ? dialog.get_selection() : -1;
}

// A selection of -1 means no row is preset; other bad indices are dropped by set_selection. Cancel
// gives an empty array.
wxArrayInt kiv_get_multi_choice(wxWindow* parent, const wxString& title, const wxString& message,
                                const wxArrayString& choices, bool single, int selection, int image) {
    if (choices.empty())
        return wxArrayInt();
    multi_choice_dlg dialog(parent, title, message, choices, single, image);
    if (selection != -1)
        dialog.set_selection(selection);
    return dialog.ShowModal() == wxID_OK ? dialog.get_selections() : wxArrayInt();
}

}  // namespace kiv
