// SPDX-License-Identifier: MIT
#include "ui/menu_definition.h"

namespace tivora::ui {

namespace {

using enum MenuAction;
using toolkit::Endpoint;

// Holds the main window's menu as one flat table, nested by level: a row belongs to the nearest
// row above it with a lower level, so moving a row can put it in another menu. MainWindow's
// constructor walks the rows in order and connects those whose action is not None, capturing a
// reference to the row, so the table must outlive the window. OpenExternal and ShowPlaybackHome
// compose the row's address with the settings when chosen. A shortcut may stand in one row only,
// and not repeat the window's own Ctrl+F or Alt+Return, because Qt triggers neither of two that
// clash.
constexpr Endpoint kPortal = Endpoint::Portal;
// Five rows share /forum-100-1.html, so a change to that page's path has to be made in each.
constexpr Endpoint kForum = Endpoint::Forum;
// The category paths used with this endpoint carry Chinese text unescaped, so the source file's
// encoding matters.
constexpr Endpoint kBlog = Endpoint::ScheduleBlog;
constexpr Endpoint kGuide = Endpoint::TvGuide;

}  // namespace

// clang-format off
const std::array<MenuEntry, 45> kMenuDefinition{{
    {0, " 窗口 ", "", None, {}},
    {1, "置顶窗口", "F3", PinWindow, {}},
    {1, "取消置顶", "F4", UnpinWindow, {}},
    {1, "精简模式", "F7", EnterCompactMode, {}},
    {1, "完整模式", "F8", WidenWindow, {}},
    {0, " 体育 ", "", None, {}},
    {1, "直播", "", None, {}},
    {2, "NBA篮球", "F2", OpenExternal, {kPortal, ""}},
    {2, "F1赛车", "", OpenExternal, {kBlog, "/kestrum/blog/category/f1直播"}},
    {2, "英超", "", OpenExternal, {kBlog, "/kestrum/blog/category/英超直播"}},
    {2, "欧冠", "", OpenExternal, {kBlog, "/kestrum/blog/category/欧冠直播"}},
    {2, "德甲", "", OpenExternal, {kBlog, "/kestrum/blog/category/德甲直播"}},
    {2, "网球", "", OpenExternal, {kBlog, "/kestrum/blog/category/网球直播"}},
    {2, "其他赛事", "", OpenExternal, {kPortal, ""}},
    {1, "录像", "", None, {}},
    {2, "篮球", "F9", OpenExternal, {kForum, "/forum-83-1.html"}},
    {2, "足球", "", OpenExternal, {kForum, "/forum-85-1.html"}},
    {2, "其他视频", "", OpenExternal, {kForum, "/forum-93-1.html"}},
    {0, " 娱乐 ", "", None, {}},
    {1, "高清电影", "", OpenExternal, {kPortal, "/ppother/dl/fengxing.htm"}},
    {1, "电台广播", "", OpenExternal, {kPortal, "/atc/radio.htm"}},
    {1, "小游戏", "", OpenExternal, {kPortal, "/game.htm"}},
    {0, " 工具 ", "", None, {}},
    {1, "返回", "Ctrl+B", ShowPlaybackHome, {kPortal, "/soft/1st.htm"}},
    {1, "刷新", "", None, {}},
    {2, "推荐窗口", "F5", ReloadBanner, {}},
    {2, "播放窗口", "F6", ReloadPlayback, {}},
    {1, "查询", "", None, {}},
    {2, "体育赛程", "F10", OpenExternal, {kPortal, "/atc/table.htm"}},
    {2, "体育比分", "F11", OpenExternal, {kPortal, "/atc/bf.htm"}},
    {2, "足球转播表", "", OpenExternal, {kPortal, "/atc/ft.htm"}},
    {2, "电视节目预告", "Ctrl+T", OpenExternal, {kGuide, "/pg.jsp"}},
    {2, "插件下载", "", OpenExternal, {kPortal, "/download.htm"}},
    {2, "频道编号对照表", "", OpenExternal, {kPortal, "/pd.htm"}},
    {0, " 反馈 ", "", None, {}},
    {1, "频道报错", "F12", OpenExternal, {kForum, "/forum-100-1.html"}},
    {1, "提供节目源", "", OpenExternal, {kForum, "/forum-100-1.html"}},
    {1, "申请添加频道", "", OpenExternal, {kForum, "/forum-100-1.html"}},
    {1, "其他问题", "", OpenExternal, {kForum, "/forum-100-1.html"}},
    {0, " 帮助", "", None, {}},
    {1, "广告投放", "", OpenExternal, {kPortal, "/lx.htm"}},
    {1, "官方网站", "", OpenExternal, {kPortal, "/tivora.htm"}},
    {1, "论坛", "", OpenExternal, {kForum, "/forum-100-1.html"}},
    {1, "使用帮助", "F1", OpenExternal, {kForum, "/thread-5934-1-1.html"}},
    {1, "资助Tivora", "", OpenExternal, {kForum, "/thread-5821-1-1.html"}},
}};
// clang-format on

}  // namespace tivora::ui
