// SPDX-License-Identifier: MIT
// The menu-bar item on macOS: an NSStatusItem whose button shows the "server.rack" glyph
// as a template image, which the menu bar draws in its own ink for every appearance (light,
// dark, a tinted or highlighted bar), and the status dot as a layer of its own beside it,
// which keeps its colour. Qt's QSystemTrayIcon sets one image on the item, so either the
// dot is tinted with the glyph or the glyph is not: hence the item of our own.
// Written against AppKit's documentation (macOS 14); built by the macOS workflow only,
// with automatic reference counting (src/shell/CMakeLists.txt).
#include "shell/StatusItem.h"

#include "shell/TrayIcon.h"

#include <cstring>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPointer>

#import <AppKit/AppKit.h>
#import <QuartzCore/QuartzCore.h>

class MenuBarItem;

// Receives the button's clicks and frame changes for the C++ item.
@interface VireoStatusItemTarget : NSObject {
@public
    MenuBarItem *owner;
}
- (void)clicked:(id)sender;
- (void)frameChanged:(NSNotification *)notification;
@end

class MenuBarItem final : public StatusItem {
public:
    explicit MenuBarItem(QObject *parent) : StatusItem(parent)
    {
        m_target = [[VireoStatusItemTarget alloc] init];
        m_target->owner = this;
        m_item = [[NSStatusBar systemStatusBar] statusItemWithLength:NSVariableStatusItemLength];
        m_item.visible = NO;
        NSStatusBarButton *button = m_item.button;
        button.imagePosition = NSImageOnly;
        button.image = glyphImage();
        button.target = m_target;
        button.action = @selector(clicked:);
        [button sendActionOn:NSEventMaskLeftMouseUp | NSEventMaskRightMouseUp];

        // The dot: a layer-backed view over the image's right part, coloured by its layer,
        // so the template rendering of the button's image never reaches it.
        m_dot = [[NSView alloc] initWithFrame:NSZeroRect];
        m_dot.wantsLayer = YES;
        m_dot.layer.cornerRadius = TrayIcon::kDotSize / 2.0;
        m_dot.layer.masksToBounds = YES;
        [button addSubview:m_dot];
        button.postsFrameChangedNotifications = YES;
        [[NSNotificationCenter defaultCenter] addObserver:m_target
                                                 selector:@selector(frameChanged:)
                                                     name:NSViewFrameDidChangeNotification
                                                   object:button];
        placeDot();
    }

    ~MenuBarItem() override
    {
        [[NSNotificationCenter defaultCenter] removeObserver:m_target];
        m_target->owner = nullptr;
        m_item.button.target = nil;
        [m_dot removeFromSuperview];
        [[NSStatusBar systemStatusBar] removeStatusItem:m_item];
    }

    // The menu bar is part of every session.
    State state() const override { return State::active; }

    void setStatus(IndicatorColor color, const QString &toolTip) override
    {
        if (!m_told || color != m_color) {
            m_color = color;
            const QColor c = indicatorQColor(color);
            NSColor *dot = [NSColor colorWithSRGBRed:c.redF() green:c.greenF() blue:c.blueF() alpha:1.0];
            m_dot.layer.backgroundColor = dot.CGColor;
            ++m_looksSent;
        }
        if (!m_told || toolTip != m_toolTip) {
            m_toolTip = toolTip;
            m_item.button.toolTip = toolTip.toNSString();
            // VoiceOver reads the button by this; the glyph alone says nothing.
            m_item.button.accessibilityLabel = toolTip.toNSString();
        }
        m_told = true;
    }

    void setMenu(QMenu *menu) override { m_menu = menu; }
    void setVisible(bool visible) override { m_item.visible = visible; }

    QRect anchor() const override
    {
        NSStatusBarButton *button = m_item.button;
        NSWindow *window = button.window;
        if (!window)
            return {};
        const NSRect onScreen = [window convertRectToScreen:[button convertRect:button.bounds toView:nil]];
        // Qt's coordinates run down from the top of the primary screen.
        const CGFloat top = NSScreen.screens.firstObject.frame.size.height;
        return QRect(int(onScreen.origin.x), int(top - onScreen.origin.y - onScreen.size.height),
                     int(onScreen.size.width), int(onScreen.size.height));
    }
    int looksSent() const override { return m_looksSent; }

    void clicked()
    {
        NSEvent *event = NSApp.currentEvent;
        const bool secondary =
            event.type == NSEventTypeRightMouseUp || (event.modifierFlags & NSEventModifierFlagControl) != 0;
        if (secondary) {
            if (m_menu) {
                const QRect at = anchor();
                m_menu->popup(at.isValid() ? at.bottomLeft() : QCursor::pos());
            }
            Q_EMIT activated(QSystemTrayIcon::Context);
            return;
        }
        Q_EMIT activated(QSystemTrayIcon::Trigger);
    }

    // The dot goes where the image leaves room for it: kLabelSpacing points after the
    // glyph, on its middle line.
    void placeDot()
    {
        NSStatusBarButton *button = m_item.button;
        const NSRect image = [button.cell imageRectForBounds:button.bounds];
        const CGFloat scale = image.size.height / TrayIcon::kLabelHeight;
        const CGFloat size = TrayIcon::kDotSize * scale;
        const CGFloat left = image.origin.x + (TrayIcon::kSymbolSize + TrayIcon::kLabelSpacing) * scale;
        m_dot.frame = NSMakeRect(left, NSMidY(image) - size / 2, size, size);
        m_dot.layer.cornerRadius = size / 2;
    }

private:
    // The label's shape with the glyph alone in black, at 2x, as a template: the menu bar
    // uses its alpha and draws it in its own colour.
    static NSImage *glyphImage()
    {
        const int scale = 2;
        QImage label(TrayIcon::kLabelWidth * scale, TrayIcon::kLabelHeight * scale,
                     QImage::Format_ARGB32_Premultiplied);
        label.fill(Qt::transparent);
        const QImage glyph =
            TrayIcon::renderGlyph(QSize(TrayIcon::kSymbolSize * scale, TrayIcon::kSymbolSize * scale), Qt::black);
        for (int y = 0; y < glyph.height(); ++y)
            std::memcpy(label.scanLine(y), glyph.constScanLine(y), size_t(glyph.width()) * 4);
        CGImageRef cg = label.toCGImage();
        NSImage *image = [[NSImage alloc] initWithCGImage:cg
                                                     size:NSMakeSize(TrayIcon::kLabelWidth, TrayIcon::kLabelHeight)];
        CGImageRelease(cg);
        // "template" is a keyword of C++: the setter by its name.
        [image setTemplate:YES];
        image.accessibilityDescription = @"VireoToolbar";
        return image;
    }

    NSStatusItem *m_item = nil;
    NSView *m_dot = nil;
    VireoStatusItemTarget *m_target = nil;
    QPointer<QMenu> m_menu;
    bool m_told = false;
    IndicatorColor m_color = IndicatorColor::gray;
    QString m_toolTip;
    int m_looksSent = 0;
};

@implementation VireoStatusItemTarget
- (void)clicked:(id)sender
{
    Q_UNUSED(sender);
    if (owner)
        owner->clicked();
}
- (void)frameChanged:(NSNotification *)notification
{
    Q_UNUSED(notification);
    if (owner)
        owner->placeDot();
}
@end

StatusItem *StatusItem::create(QObject *parent) { return new MenuBarItem(parent); }
