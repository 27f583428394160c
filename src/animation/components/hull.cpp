/*
 * Reads the triangle lines of a hull section into the type's two lists and writes them back in the
 * same form. Each accepted line appends one triangle, so lines of both kinds may be mixed and
 * repeated. The instance is built from its owner alone and gets none of the shape, which stays
 * with the type.
 */
#include "animation/components/hull.h"

#include <sstream>

#include "resource/exception.h"

namespace Animation::Components
{
    Game::Component* HullType::CreateComponent(Game::Object& owner) const
    {
        return new Hull(static_cast<AnimatedObject&>(owner));
    }

    bool HullType::SetString(const std::string& name, const std::wstring& value)
    {
        std::vector<Terrain::HullShape::Triangle>* list = nullptr;
        if (name == "walk_tri")
            list = &shape.walk;
        else if (name == "proj_tri")
            list = &shape.projectile;
        else
            return false;
        std::wistringstream in(value);
        Terrain::HullShape::Triangle triangle;
        for (Utility::FloatPoint& point : triangle)
            in >> point.x >> point.y;
        // One test after six reads is enough, because a failed stream stays failed. It comes
        // before the append, so a short line leaves the list as it was.
        if (in.fail())
            throw ::Resource::Exception() << L" Couldn't read triangle";
        list->push_back(triangle);
        return true;
    }

    void HullType::WriteAsText(std::wostream& out) const
    {
        if (shape.walk.empty() && shape.projectile.empty())
            return;
        out << L"Hull\r\n{\r\n";
        auto write = [&out](const wchar_t* name, const std::vector<Terrain::HullShape::Triangle>& list) {
            for (const Terrain::HullShape::Triangle& t : list)
                out << L"\t" << name << L" = \"" << t[0].x << L' ' << t[0].y << L' ' << t[1].x << L' ' << t[1].y << L' ' << t[2].x << L' '
                    << t[2].y << L"\"\r\n";
        };
        write(L"walk_tri", shape.walk);
        write(L"proj_tri", shape.projectile);
        out << L"}\r\n";
    }
}
