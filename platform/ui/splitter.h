#pragma once

// A splitter of a frame's client area into panes stacked in rows (or side by
// side in columns), each holding a view. Pane ids follow the framework's
// numbering from AFX_IDW_PANE_FIRST (row * 16 + column).

#include <functional>
#include <vector>

#include "platform/ui/document.h"
#include "platform/ui/wnd.h"

class QSplitter;

enum : DWORD { SPLS_DYNAMIC_SPLIT = 0x0100, WS_HSCROLL = 0x00100000, WS_VSCROLL = 0x00200000 };

class CSplitterWnd : public CWnd {
 public:
  BOOL CreateStatic(CWnd* parent, int rows, int cols, DWORD style = 0, UINT id = AFX_IDW_PANE_FIRST);
  // A splitter that starts with one pane made from the context; SplitRow
  // adds more of the same view kind, up to maxRows.
  BOOL Create(CWnd* parent, int maxRows, int maxCols, CSize minPane, CCreateContext* context, DWORD style = 0,
              UINT id = AFX_IDW_PANE_FIRST);
  BOOL CreateView(int row, int col, const std::function<CView*()>& factory, CSize initialSize, CCreateContext* context);
  void DeleteView(int row, int col);
  BOOL SplitRow(int y);
  void DeleteRow(int row);
  void SetRowInfo(int row, int ideal, int min);
  void GetRowInfo(int row, int& current, int& min) const;
  void RecalcLayout();
  CWnd* GetPane(int row, int col) const;
  int IdFromRowCol(int row, int col) const { return static_cast<int>(AFX_IDW_PANE_FIRST) + row * 16 + col; }
  int GetRowCount() const;
  int GetColumnCount() const;
  CWnd* GetActivePane(int* row = nullptr, int* col = nullptr) const;

 private:
  int Index(int row, int col) const { return m_vertical ? row : col; }
  QSplitter* m_splitter = nullptr;
  bool m_vertical = true;
  int m_maxRows = 1;
  std::vector<int> m_minSizes;
  std::vector<int> m_idealSizes;
  CCreateContext m_context;
};
