#pragma once

class HistoryStack;
class Project;

// Gives every project its undo history: a HistoryStack made as the project's
// child, whose state demands reach the project's capture through a queued
// connection (so any number of demands during one event are answered once),
// and the project's history hooks (push, undo, redo, clear, suspend).
class ProjectHistory
{
public:
    // Attaches a history to every project made from now on.
    static void install();
    static void attach(Project *project);
    // The history of a project, or null.
    static HistoryStack *stackOf(const Project *project);
};
